#pragma once
// The server pass: brings the home folder in line with the user's tree on
// the server, deciding every item from three sides: the sync journal (what
// was last in step), the local item now (with the queued local changes not
// sent yet) and the server item now.
//
// - New on the server: downloaded, or its folder created. A local item of
//   the same name that was never synced is adopted when its content is the
//   same, else kept as a conflict copy and sent as new.
// - Changed on the server: downloaded over the in-step version; a local
//   change to it is kept as a conflict copy and sent as new; a local delete
//   gives way (the server's version comes back).
// - Moved or renamed on the server: moved locally, unless it moved here too
//   (the local move wins and is sent); onto an item that is not the same one
//   it arrives under a conflict-copy name.
// - Deleted on the server: moved to the Trash only when the journal knows it
//   was in step and it did not change here; a local change is sent again as
//   new. A pass that would move more than half of the tracked items (and
//   more than 20) to the Trash, or any pass against an empty server tree,
//   asks the user first.
// - A local item the journal does not know is new here: it is sent, never
//   deleted.
// Nothing local is ever replaced in place except the in-step version of the
// same item by its newer server version.
//
// Before judging anything the pass has the change watcher compare the home
// folder with the disk, so everything the user did until then is queued.
// Runs on the engine thread with the sync client. Downloads run several at
// a time on workers with clients of their own (ClientPool); each is put in
// place and journalled on the engine thread when its bytes are in, and the
// walk finishes every download under way before it takes any step that
// could meet one's path (the same target, a move, the Trash).

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "journal/journal_entry.h"
#include "siteapi/node_object.h"
#include "sync/client_pool.h"
#include "sync/local_actions.h"
#include "sync/server_tree.h"

namespace vxa {

class HomeListing;
class LocalView;
class SiteApiClient;
class SyncSession;

class ServerPass {
 public:
  explicit ServerPass(SyncSession& session);
  ~ServerPass();

  // The whole pass. True when it ran through (logged in, tree fetched).
  bool applyServerChanges(bool force);

 private:
  // One item the server deleted that goes to the Trash after the walk.
  struct Doomed {
    std::string path;         // where it is locally
    std::string journalPath;  // where the journal has it
    bool folder = false;
  };

  // A folder the server deleted that keeps what changed here, or items
  // that are never sent: it is sent again as new once the unchanged items
  // in it went to the Trash.
  struct Kept {
    std::string path;
    std::string journalPath;
    // Kept only for items in it that are never sent (nothing changed here).
    bool onlyUnsent = false;
  };

  void planServerDeletions();
  void planDeletedItem(const JournalEntry& entry);
  bool askBeforeMassDelete(size_t count);
  void trashDoomed();
  // Follows a local folder move in the plans made before the walk.
  void rebasePlans(const std::string& from, const std::string& to, const std::string& journalFrom,
                   const std::string& journalTo);
  bool trashOne(const Doomed& item);

  // One folder node and, recursively, everything below it, placed in the
  // local folder `folder`.
  void walk(const std::string& folder, int32_t fid);
  // Where a folder node lives locally after its handling; nothing when its
  // subtree is skipped this pass. listed: the folder's listing, taken since
  // the pass last changed the home folder, holds target as an item of the
  // node's kind (so it need not be looked at again).
  std::optional<std::string> handleFolderNode(const NodeObject& node, const std::string& target, bool listed);
  void handleFileNode(const NodeObject& node, const std::string& target, bool listed);
  void handleNewFile(const NodeObject& node, const std::string& target);
  // Brings the server's content of a journalled file to `path`.
  void refreshFile(const NodeObject& node, const std::string& path, const JournalEntry& inStep);
  // A local item the server does not list in its folder.
  void handleLocalLeftover(const std::string& path, bool folder);
  // Makes room for a node whose target is taken by another item: the node
  // is renamed on the server to a free conflict-copy name. That path, or
  // nothing when the rename failed.
  std::optional<std::string> placeIncomingAside(const NodeObject& node, const std::string& target);
  // The doomed item at path, trashed now to free its place; true when the
  // path is free afterwards.
  bool freeDoomedPlace(const std::string& path);
  bool isDoomed(const std::string& path) const;
  // Journal changes of the pass, mirrored in the view.
  void record(const JournalEntry& entry);
  void forget(const std::string& journalPath);
  void recordPlaced(const std::string& path);
  // A local move of the pass: the journal and the view follow.
  bool moveLocal(const std::string& from, const std::string& to, const std::string& journalFrom);
  // Starts a download on a worker; it is put in place later (finishDownloads()).
  void download(const NodeObject& node, const std::string& path, const std::optional<FileIdentity>& inStep);
  // Puts in place every download under way.
  void finishDownloads();
  // Before a step at path: the download to path, if any, is put in place
  // first (with every other one under way).
  void finishDownloadTo(const std::string& path);
  bool makeFolder(const std::string& path, int32_t fid);
  bool sameContent(const std::string& path, const NodeObject& node) const;

  SyncSession& session_;
  SiteApiClient& client_;
  LocalActions actions_;
  ServerTree tree_;
  std::unique_ptr<LocalView> view_;
  // The home folder's names, listed while the tree is fetched.
  std::unique_ptr<HomeListing> listing_;
  std::vector<Doomed> doomed_;
  std::vector<Kept> kept_;
  bool force_ = false;
  // Counts the steps that changed the home folder (downloads, folders made,
  // moves, the Trash), each counted before it is taken.
  uint64_t homeChanges_ = 0;
  // The download workers (made at the first download) and the paths that
  // downloads under way will fill.
  std::unique_ptr<ClientPool> downloads_;
  std::set<std::string> downloading_;
};

// ServerPass(session).applyServerChanges(force).
bool ApplyServerChanges(bool force, SyncSession& session);

}  // namespace vxa
