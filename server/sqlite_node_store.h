#pragma once
// The node tree in the SQLite metadata of a data folder. Every operation
// takes the metadata lock; upload records and completed downloads go
// through a group commit.

#include "server/commit_group.h"
#include "server/metadata_store.h"
#include "server/node_store.h"

namespace vxa {

class SqliteNodeStore : public NodeStore {
 public:
  // groupCommits: uploads that finish together share one transaction
  // (see CommitGroup); false commits each alone.
  SqliteNodeStore(MetadataStore& meta, int64_t lockSeconds, bool groupCommits = true)
      : NodeStore(lockSeconds), meta_(meta), commits_(meta, groupCommits) {}

  bool get(int64_t account, int32_t fid, const std::string& machine, int64_t now,
           NodeRecord& out, std::string& err) override;
  bool children(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                std::vector<NodeRecord>& out, std::string& err) override;
  bool descendants(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                   std::vector<NodeRecord>& out, std::string& err) override;
  bool findChild(int64_t account, int32_t parent, const std::string& name,
                 NodeRecord& out) override;
  int32_t topFolder(int64_t account) override;
  bool createFolder(int64_t account, int32_t parent, const std::string& name,
                    const std::string& description, int nodeType, int64_t now, int32_t& fid,
                    std::string& err) override;
  bool remove(int64_t account, int32_t fid, bool folder, const std::string& machine, int64_t now,
              std::vector<std::string>& blobs, std::string& err) override;
  bool move(int64_t account, int32_t fid, int32_t newParent, const std::string& machine,
            int64_t now, std::string& err) override;
  bool setProperties(int64_t account, int32_t fid, const std::string* name,
                     const std::string* description, const std::string& machine, int64_t now,
                     std::string& err) override;
  bool lock(int64_t account, int32_t fid, bool lock, const std::string& machine, int64_t now,
            std::string& err) override;
  bool checkPublish(const PublishTarget& target, int64_t now, std::string& err) override;
  int64_t quotaAvailable(int64_t account) override;
  bool commitUpload(const PublishTarget& target, const std::string& blob, int64_t size,
                    const std::string& hash, int64_t now, int32_t& fid, bool& blobUsed,
                    std::string& err) override;
  void fillMissingHashes(
      const std::function<std::optional<std::string>(const std::string& blob)>& hashOf) override;
  bool resolveVersion(int64_t account, int32_t fid, int32_t version, std::string& blob,
                      int64_t& size, int32_t& resolved, std::string& err) override;
  // Downloads that end together share a commit, as uploads do.
  void recordHeld(int32_t fid, const std::string& machine, int32_t version) override;
  bool allBlobs(std::unordered_set<std::string>& out) override;

  // The group commit that upload records and completed downloads go
  // through.
  CommitGroup& uploadCommits() { return commits_; }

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
  int64_t availableLocked(SqliteDb& db, int64_t account);
  // True when parent is 0 (the account's root) or one of its folders,
  // which then goes to loaded when given.
  bool checkTargetFolder(int64_t account, int32_t parent, int64_t now, std::string& err,
                         NodeRecord* loaded = nullptr);
  bool checkPublishLocked(const PublishTarget& target, int64_t now, NodeRecord& existing,
                          bool& haveExisting, std::string& err);
  // commitUpload's changes inside the commit's transaction; recorded tells
  // whether blob became a version.
  bool recordUpload(SqliteDb& db, const PublishTarget& target, const std::string& blob,
                    int64_t size, const std::string& hash, int64_t now, int32_t& fid,
                    bool& recorded, std::string& err);

  MetadataStore& meta_;
  CommitGroup commits_;
};

}  // namespace vxa
