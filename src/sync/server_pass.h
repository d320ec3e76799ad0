#pragma once
// The server pass: brings the home folder in line with the user's tree on
// the server. Fetches the whole tree below the root folder in one call,
// walks the home folder top down, creates folders that exist only on the
// server, retrieves files the server marks as not up to date (or all, with
// force), records every item's FID in LocalTree, and then deals with local
// items the server does not list: never known to the server - deleted to the
// trash; moved or renamed on the server - moved locally; deleted on the
// server - deleted to the trash. Items that a queued local change names are
// left alone, and a local change always survives:
//   - a file the server changed while a local change to it is queued is kept
//     beside the server's copy as a conflict copy, which is queued as a new
//     file;
//   - a folder the server deleted while a queued change lies beneath it is
//     kept and queued again as a new folder with its contents; a file the
//     server deleted while a change to it is queued is queued as a new file.
// Downloads go to a "~" staging name in the same folder and replace the file
// only when complete. A server name that cannot be a local name ("", ".",
// "..") is skipped and logged. A failed getNode is taken as "deleted on the
// server" only while the server still answers for the root folder.
//
// Runs on the engine thread with the sync client.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "localfs/fid_map.h"
#include "siteapi/node_object.h"

namespace vxa {

class SiteApiClient;
class SyncSession;

class ServerPass {
 public:
  explicit ServerPass(SyncSession& session);

  // The whole pass. True when it ran through (logged in, tree fetched).
  bool applyServerChanges(bool force);
  // One folder and, recursively, everything below it (uses the children
  // index of the current pass).
  void applyServerFolder(const std::string& folder, FID fid, bool force);

 private:
  // What became of a local item's server node; Gone: the item was never on
  // the server and has been dealt with.
  enum class ServerState { Present, Deleted, Unknown, Gone };

  void retrieveFile(const std::string& path, const NodeObject& node);
  void keepConflictCopy(const std::string& path);
  void handleLeftoverFile(const std::string& path);
  void handleLeftoverFolder(const std::string& path);
  void keepFolderDeletedOnServer(const std::string& path);
  // A local item the server does not list here: suppressed for the watcher;
  // deleted (with the unaccounted message) when the server never knew it;
  // otherwise what the server says about its FID.
  ServerState judgeLeftover(const std::string& path, const char* unaccounted, FID& fid,
                            NodeObject& node);
  // Asks the server about fid; node is filled when it is present.
  ServerState serverState(FID fid, NodeObject& node);
  // The local path a node now has on the server, when its parent is known.
  std::optional<std::string> currentPathOf(const NodeObject& node);
  // Logs message (a format taking the path) and moves the item to the trash;
  // a known FID is forgotten with it.
  void deleteLocally(const std::string& path, FID fid, const char* message);
  // Called after every change the pass makes on disk.
  void noteLocalChange();
  // Waits (bounded) until the watcher has compared the folder since the
  // pass's last change, so that the suppressed paths catch its events
  // before the set is cleared.
  void settleLocalChanges();

  SyncSession& session_;
  SiteApiClient& client_;
  std::vector<NodeObject> nodes_;
  std::unordered_map<FID, std::vector<const NodeObject*>> children_;
  bool changedLocally_ = false;
  uint64_t settledAt_ = 0;  // comparisons needed to have ended after the last change
};

// ServerPass(session).applyServerChanges(force).
void ApplyServerChanges(bool force, SyncSession& session);

}  // namespace vxa
