#pragma once
// The node tree of every account: folders (node types 0 and 2, and the
// account's top-level folder of type 3), files (type 1) with their kept
// versions, per-machine "which version this machine holds", and advisory
// locks that lapse after lockSeconds.
//
// Parent FID 0 is an account's top level. Sibling names are unique within a
// folder. Every operation takes the metadata lock and runs as one
// transaction; an operation that fails changes nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "server/commit_group.h"
#include "server/metadata_store.h"

namespace vxa {

inline constexpr int kNodeFolderPlain = 0;
inline constexpr int kNodeFile = 1;
inline constexpr int kNodeFolder = 2;
inline constexpr int kNodeTopFolder = 3;

inline bool isFolderType(int type) {
  return type == kNodeFolder || type == kNodeFolderPlain || type == kNodeTopFolder;
}

struct NodeRecord {
  int32_t fid = 0;
  int32_t parentFid = 0;
  std::string name;
  int nodeType = 0;
  std::string description;
  int64_t created = 0;
  int32_t version = 0;   // current version of a file; 0 for folders
  int64_t size = 0;      // size of the current version
  std::string contentHash;  // SHA-256 (hex) of the current version; empty for folders
  std::string publisher; // machine that published the current version
  bool locked = false;   // a live lock
  std::string lockMachine;
  int64_t lockDate = 0;
  int32_t heldVersion = 0;  // version the asking machine holds; 0 none
  // Folders always; files when the asking machine holds the current version.
  bool upToDate = false;
};

// Where an upload goes: a new version of fid, or a new file name in parent.
struct PublishTarget {
  int64_t accountId = 0;
  std::string machineId;
  bool newVersion = false;
  int32_t fid = 0;
  int32_t parentFid = 0;
  std::string name;
  std::string description;
  // A new file (newVersion false) whose name is taken by a file with other
  // content is refused, so that no machine silently replaces what another
  // one made; the update publisher, which mirrors a folder, replaces.
  bool replaceExisting = false;
};

class NodeStore {
 public:
  // groupCommits: uploads that finish together share one transaction
  // (see CommitGroup); false commits each alone.
  NodeStore(MetadataStore& meta, int64_t lockSeconds, bool groupCommits = true)
      : meta_(meta), lockSeconds_(lockSeconds), commits_(meta, groupCommits) {}

  bool get(int64_t account, int32_t fid, const std::string& machine, int64_t now,
           NodeRecord& out, std::string& err);
  // The children of fid (0: the account's top level), sorted by name.
  bool children(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                std::vector<NodeRecord>& out, std::string& err);
  // Everything below fid (0: the whole account), parents before their
  // children, siblings sorted by name.
  bool descendants(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                   std::vector<NodeRecord>& out, std::string& err);
  // The child of parent named name, if any.
  bool findChild(int64_t account, int32_t parent, const std::string& name, NodeRecord& out);
  int32_t topFolder(int64_t account);

  // New folder of nodeType in parent. An existing folder of that name is
  // answered with its FID; an existing file of that name is an error.
  bool createFolder(int64_t account, int32_t parent, const std::string& name,
                    const std::string& description, int nodeType, int64_t now, int32_t& fid,
                    std::string& err);
  // Removes a file (folder false) or a folder with everything below it.
  // blobs receives the contents to delete once the change is committed.
  bool remove(int64_t account, int32_t fid, bool folder, const std::string& machine, int64_t now,
              std::vector<std::string>& blobs, std::string& err);
  bool move(int64_t account, int32_t fid, int32_t newParent, const std::string& machine,
            int64_t now, std::string& err);
  // Rename (name non-null) and/or new description (description non-null).
  bool setProperties(int64_t account, int32_t fid, const std::string* name,
                     const std::string* description, const std::string& machine, int64_t now,
                     std::string& err);
  bool lock(int64_t account, int32_t fid, bool lock, const std::string& machine, int64_t now,
            std::string& err);

  // Checks made when an upload ticket is handed out.
  bool checkPublish(const PublishTarget& target, int64_t now, std::string& err);
  // Bytes the account may still store: its quota less the running total of
  // its kept versions (AccountRecord::used).
  int64_t quotaAvailable(int64_t account);
  // Records blob (size bytes, already in place and synced, whose content
  // hash is hash) as the new version, checking quota, target and locks
  // again; returns once the record is synced to disk. fid receives the
  // file's FID. Content equal to the current version's adds no version (a
  // repeated upload is harmless): blobUsed is then false and the caller
  // removes the blob.
  bool commitUpload(const PublishTarget& target, const std::string& blob, int64_t size,
                    const std::string& hash, int64_t now, int32_t& fid, bool& blobUsed, std::string& err);
  // Computes the content hashes that versions stored before hashes were
  // kept lack; hashOf gives the hash of a blob's content (nothing when it
  // cannot be read).
  void fillMissingHashes(const std::function<std::optional<std::string>(const std::string& blob)>& hashOf);
  // The group commit that upload records and completed downloads go
  // through.
  CommitGroup& uploadCommits() { return commits_; }

  // The blob and size of a file version (0: the current one).
  bool resolveVersion(int64_t account, int32_t fid, int32_t version, std::string& blob,
                      int64_t& size, int32_t& resolved, std::string& err);
  // Records that machine now holds version of fid.
  void recordHeld(int32_t fid, const std::string& machine, int32_t version);

  // Every blob name that a version row refers to.
  std::unordered_set<std::string> allBlobs();

 private:
  bool load(int64_t account, int32_t fid, const std::string& machine, int64_t now,
            NodeRecord& out);
  void readRow(SqliteStatement& st, int64_t now, NodeRecord& out) const;
  bool readRows(SqliteStatement& st, int64_t now, std::vector<NodeRecord>& out) const;
  // Runs change on the loaded node inside one transaction, committed when
  // change returns true.
  bool changeNode(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                  std::string& err, const std::function<bool(const NodeRecord&, SqliteDb&)>& change);
  bool removeSubtree(const NodeRecord& node, int64_t account, bool folder,
                     const std::string& machine, int64_t now, SqliteDb& db,
                     std::vector<std::string>& found, std::string& err);
  // True (err set) when parent already holds an item named name.
  bool nameTakenIn(SqliteDb& db, int64_t account, int32_t parent, const std::string& name,
                   std::string& err);
  bool lockedByOther(const NodeRecord& node, const std::string& machine) const;
  int64_t availableLocked(SqliteDb& db, int64_t account);
  bool checkTargetFolder(int64_t account, int32_t parent, int64_t now, std::string& err);
  bool checkPublishLocked(const PublishTarget& target, int64_t now, NodeRecord& existing,
                          bool& haveExisting, std::string& err);
  // commitUpload's changes inside the commit's transaction; recorded tells
  // whether blob became a version.
  bool recordUpload(SqliteDb& db, const PublishTarget& target, const std::string& blob,
                    int64_t size, const std::string& hash, int64_t now, int32_t& fid,
                    bool& recorded, std::string& err);

  MetadataStore& meta_;
  int64_t lockSeconds_;
  CommitGroup commits_;
};

}  // namespace vxa
