#pragma once
// What the server pass does to the home folder, each step made so that no
// user data is lost and the change watcher does not report it back:
// - downloads land under a staging name and take their place only when
//   complete; they replace only the in-step version of the same item, and
//   anything else in the way is first set aside as a conflict copy;
// - moves never replace an existing item;
// - a conflict copy is queued to go up as a new file;
// - deletions go to the Trash.
// Each step records what it leaves in step in the sync journal.

#include <functional>
#include <optional>
#include <string>

#include "localfs/file_event.h"
#include "platform/file_identity.h"
#include "siteapi/node_object.h"

namespace vxa {

class SiteApiClient;
class SyncSession;
class UserInterface;

class LocalActions {
 public:
  explicit LocalActions(SyncSession& session);

  // Downloads the current version of a file node to path, in three steps so
  // that the transfer can run on another thread: beginDownload (here)
  // suppresses and marks path and gives the staging path; fetch (any
  // thread, with a client no other thread uses) brings the bytes to the
  // staging path; finishDownload (here) puts them in place. inStep is the
  // local identity of the same item when it was last in step: a file at
  // path with exactly that identity is replaced; any other item at path is
  // set aside first. finishDownload is true when the file is in place and
  // journalled.
  struct Fetched {
    bool ok = false;
    std::string error;
  };
  std::string beginDownload(const NodeObject& node, const std::string& path);
  static Fetched fetch(SiteApiClient& client, const NodeObject& node, const std::string& staging, UserInterface& ui);
  bool finishDownload(const NodeObject& node, const std::string& path, const std::optional<FileIdentity>& inStep,
                      const Fetched& fetched);
  // Creates a local folder for a folder node and journals it.
  bool makeFolder(const std::string& path, int32_t fid);
  // Moves a local item without replacing anything; the queued changes of
  // the item (and of everything in it) follow it to its new place. False
  // when `to` is taken or the move failed.
  bool move(const std::string& from, const std::string& to);
  // A name beside path that nothing uses yet: "name (conflicted copy ...)".
  std::string freeConflictPath(const std::string& path) const;
  // Moves the local file at path aside to a free conflict-copy name and
  // queues that copy as a new file in place of the queued changes of path.
  // The copy's path, or nothing when the file could not be moved.
  std::optional<std::string> setAside(const std::string& path);
  // Moves a file or folder to the Trash after logging message (a format
  // taking the path). False when it is still in place.
  bool trash(const std::string& path, const char* message);

  // Queues an event (logged as the sink logs it), bypassing the
  // suppression of the engine's own changes.
  void queue(const FileEvent& event);
  // Queues a folder and everything in it as new.
  void queueFolder(const std::string& folder);
  // Removes the queued events for which drop is true.
  void dropQueued(const std::function<bool(const FileEvent&)>& drop);

 private:
  SyncSession& session_;
};

}  // namespace vxa
