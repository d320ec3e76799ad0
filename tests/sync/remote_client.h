/*
 * Gives a test its own logged-in SiteApiClient on the account under test, and names server nodes
 * by their path below a top folder chosen in the constructor. Each helper that takes a path first
 * rebuilds the whole path map from one descendant listing, so it sees the server as it is now and
 * nothing is cached between calls. Downloads and uploads go through fixed file names in the
 * scratch folder, so two calls running at once would write over each other's file. A failed lookup
 * gives nullopt, false, an empty vector, or FID 0 from folderFid, rather than an exception.
 */
#pragma once
// The second client of the engine tests: the same account used from another
// machine through its own SiteApiClient, to change the server side and to
// read it back by path.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>
#include <string>

#include "siteapi/site_api_client.h"
#include "test_support.h"

namespace vxa::test {

class RemoteClient {
 public:
  RemoteClient(const std::string& host, const std::string& login, const std::string& password,
               const std::string& scratch, bool encryption = false)
      : client_(host.c_str(), "nimbrel", encryption, 32), scratch_(scratch) {
    // The login result is kept for loggedIn(); the root lookup below runs even when the login
    // failed, and root_ stays -1 if no child matches.
    loggedIn_ = client_.loginUser(login, password, std::nullopt);
    // The root is the first child of node 0 with nodeType 3 and a positive FID; the root_ <= 0
    // test stops later matches from replacing it.
    if (auto top = client_.getChildNodes(0)) {
      for (const NodeObject& n : *top)
        if (n.nodeType == 3 && n.fid > 0 && root_ <= 0) root_ = n.fid;
    }
  }

  bool loggedIn() const { return loggedIn_; }
  int32_t root() const { return root_; }
  SiteApiClient& client() { return client_; }
  std::string error() const { return client_.errorText(); }

  // Relative path ("dir/a.txt") -> node, for the whole tree below the root.
  std::map<std::string, NodeObject> tree() {
    std::map<std::string, NodeObject> byPath;
    auto nodes = client_.getDescendantNodes(root_);
    if (!nodes) return byPath;
    // The root's own path is empty, so its direct children get bare names such as "a.txt".
    std::map<int32_t, std::string> pathOf{{root_, ""}};
    // Parents come before children in a descendant listing only by luck; resolve repeatedly.
    bool progress = true;
    // Keyed by FID, so a FID listed twice keeps only its last record, and nodes without a positive
    // FID are never placed. The pointers stay valid because nodes lives until the function
    // returns.
    std::map<int32_t, const NodeObject*> pending;
    for (const NodeObject& n : *nodes)
      if (n.fid > 0) pending[n.fid] = &n;
    // Each pass places every node whose parent already has a path. A pass that places none ends
    // the loop, which drops nodes whose parent never appears. Example: a child with FID 5 under a
    // folder with FID 7 is visited first in FID order and skipped, then placed on the second pass.
    while (progress && !pending.empty()) {
      progress = false;
      for (auto it = pending.begin(); it != pending.end();) {
        auto parent = pathOf.find(it->second->parentFID);
        if (parent == pathOf.end()) {
          ++it;
          continue;
        }
        // Children of the root get no leading slash; a node without a name counts as having an
        // empty one.
        const std::string p =
            (parent->second.empty() ? "" : parent->second + "/") + it->second->name.value_or("");
        pathOf[it->first] = p;
        byPath[p] = *it->second;
        it = pending.erase(it);
        progress = true;
      }
    }
    return byPath;
  }

  // Rebuilds the whole tree on every call, so a lookup made right after a change sees the server's
  // current state.
  std::optional<NodeObject> node(const std::string& relativePath) {
    auto t = tree();
    auto it = t.find(relativePath);
    if (it == t.end()) return std::nullopt;
    return it->second;
  }

  // The FID of a folder path ("" is the root).
  int32_t folderFid(const std::string& relativePath) {
    if (relativePath.empty()) return root_;
    auto n = node(relativePath);
    // Gives 0 when the path is not found, and publish, createFolder and move pass that value on to
    // the server as it is.
    return n ? n->fid : 0;
  }

  std::optional<std::string> content(const std::string& relativePath) {
    auto n = node(relativePath);
    if (!n) return std::nullopt;
    // Every download overwrites this one scratch file, so its content is read back before the next
    // download replaces it.
    const std::string out = scratch_ + "/download.tmp";
    if (!client_.retrieveFile(0, n->fid, out, nullptr, 1500, n->fileSize)) return std::nullopt;
    return readFile(out);
  }

  // The content of every version of a file, oldest first.
  std::vector<std::string> versions(const std::string& relativePath) {
    std::vector<std::string> out;
    auto n = node(relativePath);
    if (!n) return out;
    const std::string file = scratch_ + "/download.tmp";
    // Versions are counted from 1 up to currentVersion. A failed download still adds
    // "<unreadable>", so entry i always holds version i+1.
    for (int32_t v = 1; v <= n->currentVersion; ++v)
      out.push_back(client_.retrieveFile(v, n->fid, file) ? readFile(file) : "<unreadable>");
    return out;
  }

  // Publishes a new file; returns its FID.
  int32_t publish(const std::string& folder, const std::string& name, const std::string& data) {
    // The data goes through a fixed upload file, which is written again on every publish.
    const std::string local = scratch_ + "/upload.tmp";
    writeFile(local, data);
    return client_.publishFile(local, name, std::string(), folderFid(folder));
  }
  // The upload file is written before the lookup, so it is overwritten even when the path is
  // missing and false is returned.
  bool publishVersion(const std::string& relativePath, const std::string& data) {
    const std::string local = scratch_ + "/upload.tmp";
    writeFile(local, data);
    auto n = node(relativePath);
    return n && client_.publishVersionFile(local, std::string(), n->fid);
  }
  int32_t createFolder(const std::string& parent, const std::string& name) {
    return client_.createFolder(name, std::string(), folderFid(parent));
  }
  bool rename(const std::string& relativePath, const std::string& newName) {
    auto n = node(relativePath);
    return n && client_.setFidProperties(n->fid, std::nullopt, std::nullopt, std::nullopt, newName);
  }
  bool move(const std::string& relativePath, const std::string& newParent) {
    auto n = node(relativePath);
    return n && client_.moveFid(n->fid, folderFid(newParent));
  }
  bool remove(const std::string& relativePath) {
    auto n = node(relativePath);
    if (!n) return false;
    // nodeType 1 is deleted as a file; any other kind is deleted as a folder.
    return n->nodeType == 1 ? client_.deleteFile(n->fid) : client_.deleteFolder(n->fid);
  }

 private:
  SiteApiClient client_;
  std::string scratch_;
  bool loggedIn_ = false;
  // Stays -1 when no top-level node matched in the constructor.
  int32_t root_ = -1;
};

}  // namespace vxa::test
