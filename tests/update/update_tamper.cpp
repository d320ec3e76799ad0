// Changes a published update the way someone with access to the server's
// data folder could, without signing anything; the end-to-end tests run it
// beside a serving vxa-server:
//   update_tamper DATA set-version TEXT       the update folder's description
//   update_tamper DATA overwrite PATH TEXT    the stored bytes of KTE/PATH, in place
//   update_tamper DATA add-file PATH TEXT     a new file KTE/PATH
//   update_tamper DATA remove-signature       deletes KTE.sig
// Exit code 0 when done, 1 with a message otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "server/site_storage.h"
#include "server/update_publisher.h"

namespace vxa {
namespace {

// Passed as the machine id for every change this tool makes.
const char kMachine[] = "tamper";

// open must succeed before any command, because it fills in account_, top_ and kte_. Every command
// works through the storage's own node and blob calls and writes no signature.
class Tamper {
 public:
  // Fails with a message when the storage cannot open, when no account has kUpdateLogin, or when
  // that account's top folder has no kUpdateFolder child.
  bool open(const std::string& data, std::string& err) {
    if (!storage_.open(data, err)) return false;
    AccountRecord account;
    if (!storage_.accounts().findByLogin(kUpdateLogin, account)) {
      err = "no update account";
      return false;
    }
    account_ = account.id;
    top_ = storage_.nodes().topFolder(account_);
    NodeRecord kte;
    if (!storage_.nodes().findChild(account_, top_, kUpdateFolder, kte)) {
      err = "no update folder";
      return false;
    }
    kte_ = kte.fid;
    return true;
  }

  bool setVersion(const std::string& text, std::string& err) {
    // Changes only the update folder's record, passing nullptr for the property it leaves alone.
    return storage_.nodes().setProperties(account_, kte_, nullptr, &text, kMachine, now_, err);
  }

  // Resolves the path to its node and the blob behind its version 0, then truncates and rewrites
  // that blob file directly. The node's recorded size and hash are not touched by this code.
  bool overwrite(const std::string& path, const std::string& text, std::string& err) {
    int32_t parent = 0;
    std::string name, blob;
    NodeRecord node;
    int64_t size = 0;
    int32_t version = 0;
    if (!walk(path, parent, name, err) || !find(parent, name, node, err) ||
        !storage_.nodes().resolveVersion(account_, node.fid, 0, blob, size, version, err)) {
      return false;
    }
    UniqueFd fd(::open(storage_.blobs().pathOf(blob).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    // A short write counts as a failure.
    if (!fd || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      err = "cannot overwrite the stored bytes of " + path;
      return false;
    }
    return true;
  }

  // Stores the text as a new blob, then commits it under the resolved parent folder as an upload
  // from kMachine. The returned fid and used flag are not needed here.
  bool addFile(const std::string& path, const std::string& text, std::string& err) {
    int32_t parent = 0, fid = 0;
    std::string name;
    if (!walk(path, parent, name, err)) return false;
    BlobWriter writer(storage_.blobs());
    PublishTarget target;
    target.accountId = account_;
    target.machineId = kMachine;
    target.parentFid = parent;
    target.name = name;
    bool used = false;
    return writer.begin(err) && writer.write(text.data(), text.size(), err) && writer.finish(err) &&
           storage_.nodes().commitUpload(target, writer.name(), static_cast<int64_t>(writer.size()),
                                         writer.contentHash(), now_, fid, used, err);
  }

  // Removes the KTE.sig node from the top folder and then deletes every blob the removal reports,
  // so the stored bytes go too.
  bool removeSignature(std::string& err) {
    NodeRecord sig;
    std::vector<std::string> blobs;
    if (!find(top_, "KTE.sig", sig, err) ||
        !storage_.nodes().remove(account_, sig.fid, false, kMachine, now_, blobs, err)) {
      return false;
    }
    for (const std::string& blob : blobs) storage_.blobs().remove(blob);
    return true;
  }

 private:
  bool find(int32_t parent, const std::string& name, NodeRecord& out, std::string& err) {
    if (storage_.nodes().findChild(account_, parent, name, out)) return true;
    err = "no " + name;
    return false;
  }

  // The folder of KTE/path and the last name of path.
  bool walk(const std::string& path, int32_t& parent, std::string& name, std::string& err) {
    // Starts at the update folder, and every component before the last must exist as a child. E.g.
    // "lib/x.so" gives parent = fid of "lib" and name "x.so"; a path with no slash gives parent
    // kte_ and the whole path. The last name is not looked up.
    parent = kte_;
    std::size_t start = 0, slash;
    while ((slash = path.find('/', start)) != std::string::npos) {
      NodeRecord folder;
      if (!find(parent, path.substr(start, slash - start), folder, err)) return false;
      parent = folder.fid;
      start = slash + 1;
    }
    name = path.substr(start);
    return true;
  }

  // Declared before storage_ because storage_ is built from it, and members are initialised in
  // declaration order.
  ServerConfig config_;
  SiteStorage storage_{config_};
  // Read once, so every change in one run carries the same time.
  int64_t now_ = systemClock();
  int64_t account_ = 0;
  int32_t top_ = 0, kte_ = 0;
};

}  // namespace
}  // namespace vxa

// args[0] is the data folder and args[1] the command, and each command checks its own argument
// count. If open fails, err holds its message; fewer than 2 arguments print the usage.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  vxa::Tamper tamper;
  std::string err;
  bool done = false;
  if (args.size() >= 2 && tamper.open(args[0], err)) {
    const std::string& command = args[1];
    if (command == "set-version" && args.size() == 3) done = tamper.setVersion(args[2], err);
    else if (command == "overwrite" && args.size() == 4) done = tamper.overwrite(args[2], args[3], err);
    else if (command == "add-file" && args.size() == 4) done = tamper.addFile(args[2], args[3], err);
    else if (command == "remove-signature" && args.size() == 2) done = tamper.removeSignature(err);
    else err = "unknown command or wrong arguments";
  } else if (args.size() < 2) {
    err = "usage: update_tamper DATA COMMAND [ARGS]";
  }
  if (!done) std::fprintf(stderr, "update_tamper: %s\n", err.c_str());
  return done ? 0 : 1;
}
