#pragma once
// The node tree of every account: folders (node types 0 and 2, and the
// account's top-level folder of type 3), files (type 1) with their kept
// versions, per-machine "which version this machine holds", and advisory
// locks that lapse after lockSeconds.
//
// Parent FID 0 is an account's top level. Sibling names are unique within a
// folder. Every operation runs as one transaction of the database that
// holds the tree; an operation that fails changes nothing. Quotas, versions
// and held versions are decided inside those transactions, so several
// server processes may share one database.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>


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

// A node's columns as the stores select them: nodes n, with its current
// version v and the asking machine's held version mv joined.
inline constexpr char kNodeColumnList[] =
    "n.fid, n.parent_fid, n.name, n.node_type, n.description, n.created, n.current_version, "
    "v.size, v.machine_id, n.lock_machine, n.lock_date, mv.version, v.sha256";

class NodeStore {
 public:
  explicit NodeStore(int64_t lockSeconds) : lockSeconds_(lockSeconds) {}
  virtual ~NodeStore() = default;
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  virtual bool get(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                   NodeRecord& out, std::string& err) = 0;
  // The children of fid (0: the account's top level), sorted by name.
  virtual bool children(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                        std::vector<NodeRecord>& out, std::string& err) = 0;
  // Everything below fid (0: the whole account), parents before their
  // children, siblings sorted by name.
  virtual bool descendants(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                           std::vector<NodeRecord>& out, std::string& err) = 0;
  // The child of parent named name, if any.
  virtual bool findChild(int64_t account, int32_t parent, const std::string& name,
                         NodeRecord& out) = 0;
  virtual int32_t topFolder(int64_t account) = 0;

  // New folder of nodeType in parent. An existing folder of that name is
  // answered with its FID; an existing file of that name is an error.
  virtual bool createFolder(int64_t account, int32_t parent, const std::string& name,
                            const std::string& description, int nodeType, int64_t now,
                            int32_t& fid, std::string& err) = 0;
  // Removes a file (folder false) or a folder with everything below it.
  // blobs receives the contents to delete once the change is committed.
  virtual bool remove(int64_t account, int32_t fid, bool folder, const std::string& machine,
                      int64_t now, std::vector<std::string>& blobs, std::string& err) = 0;
  virtual bool move(int64_t account, int32_t fid, int32_t newParent, const std::string& machine,
                    int64_t now, std::string& err) = 0;
  // Rename (name non-null) and/or new description (description non-null).
  virtual bool setProperties(int64_t account, int32_t fid, const std::string* name,
                             const std::string* description, const std::string& machine,
                             int64_t now, std::string& err) = 0;
  virtual bool lock(int64_t account, int32_t fid, bool lock, const std::string& machine,
                    int64_t now, std::string& err) = 0;

  // Checks made when an upload ticket is handed out.
  virtual bool checkPublish(const PublishTarget& target, int64_t now, std::string& err) = 0;
  // Bytes the account may still store: its quota less the running total of
  // its kept versions (AccountRecord::used).
  virtual int64_t quotaAvailable(int64_t account) = 0;
  // Records blob (size bytes, already in place and synced, whose content
  // hash is hash) as the new version, checking quota, target and locks
  // again; returns once the record is durable. fid receives the file's FID.
  // Content equal to the current version's adds no version (a repeated
  // upload is harmless): blobUsed is then false and the caller removes the
  // blob.
  virtual bool commitUpload(const PublishTarget& target, const std::string& blob, int64_t size,
                            const std::string& hash, int64_t now, int32_t& fid, bool& blobUsed,
                            std::string& err) = 0;
  // Computes the content hashes that versions stored before hashes were
  // kept lack; hashOf gives the hash of a blob's content (nothing when it
  // cannot be read).
  virtual void fillMissingHashes(
      const std::function<std::optional<std::string>(const std::string& blob)>& hashOf) = 0;

  // The blob and size of a file version (0: the current one).
  virtual bool resolveVersion(int64_t account, int32_t fid, int32_t version, std::string& blob,
                              int64_t& size, int32_t& resolved, std::string& err) = 0;
  // Records that machine now holds version of fid.
  virtual void recordHeld(int32_t fid, const std::string& machine, int32_t version) = 0;

  // Every blob name that a version row refers to; false when the database
  // could not be read (then no blob may be taken for an orphan).
  virtual bool allBlobs(std::unordered_set<std::string>& out) = 0;

 protected:
  // The texts of the refusals, the same whatever database holds the tree.
  static std::string noNode(int32_t fid);
  static std::string nameTaken(const std::string& name);
  static const char kLockedText[];
  static std::string quotaExceeded(int64_t size, int64_t available);

  // Sets the fields that follow from the stored ones: whether the lock is
  // live at now and whether the asking machine is up to date.
  void completeRecord(NodeRecord& out, bool hasLock, int64_t now) const;

  // The rules of each change, the same whatever database holds the tree:
  // false with err set when machine may not make it to node.
  static bool mayRemove(const NodeRecord& node, bool folder, std::string& err);
  bool mayMove(const NodeRecord& node, const std::string& machine, std::string& err) const;
  bool mayChangeProperties(const NodeRecord& node, const std::string* name,
                           const std::string& machine, std::string& err) const;
  bool mayLock(const NodeRecord& node, const std::string& machine, std::string& err) const;
  // An upload to target over existing (haveExisting false: no item of
  // that name yet). sameContent tells that existing already holds hash: no
  // version is then added.
  bool mayPublishOver(const PublishTarget& target, const NodeRecord& existing, bool haveExisting,
                      std::string& err) const;
  static bool mayStoreUpload(const PublishTarget& target, const NodeRecord& existing,
                             bool haveExisting, const std::string& hash, bool& sameContent,
                             std::string& err);
  bool lockedByOther(const NodeRecord& node, const std::string& machine) const {
    return node.locked && node.lockMachine != machine;
  }
  int64_t lockSeconds() const { return lockSeconds_; }

 private:
  int64_t lockSeconds_;
};

}  // namespace vxa
