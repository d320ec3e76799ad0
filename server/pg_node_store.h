#pragma once
// The node tree in a PostgreSQL database that several server processes
// share. Every change of an account's tree is one transaction that first
// locks the account's row (SELECT ... FOR UPDATE) and only then reads: the
// changes of one account, through any process, are decided one after the
// other, each seeing all that the ones before committed, so that quotas,
// version numbers and names hold whatever runs at once. Accounts do not
// wait for each other. A deadlock or a unique key taken meanwhile runs the
// transaction again (see PgPool). Reads take no lock.

#include "server/node_store.h"
#include "server/pg_pool.h"

namespace vxa {

class PgNodeStore : public NodeStore {
 public:
  PgNodeStore(PgPool& pool, int64_t lockSeconds) : NodeStore(lockSeconds), pool_(pool) {}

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
  void recordHeld(int32_t fid, const std::string& machine, int32_t version) override;
  bool allBlobs(std::unordered_set<std::string>& out) override;

 private:
  // A change of account's tree made in one transaction under the account's
  // row lock; refusal receives the answer for the client when change
  // refuses (rather than the database failing).
  using Change = std::function<bool(PgConnection& c, std::string& refusal)>;
  bool change(int64_t account, const Change& change, const std::string& failure, std::string& err);
  // Runs change on the loaded node inside one transaction.
  bool changeNode(int64_t account, int32_t fid, const std::string& machine, int64_t now,
                  std::string& err,
                  const std::function<bool(const NodeRecord&, PgConnection&, std::string&)>& change);
  // Reads without a transaction of their own.
  bool read(const std::function<bool(PgConnection& c, std::string& refusal)>& work,
            std::string& err);

  // Node reads on c; false when there is no such node (or c failed).
  bool load(PgConnection& c, int64_t account, int32_t fid, const std::string& machine,
            int64_t now, NodeRecord& out);
  void readRows(const PgResult& rows, int64_t now, std::vector<NodeRecord>& out) const;
  // True when parent is 0 (the account's root) or one of its folders,
  // which then goes to loaded when given.
  bool checkTargetFolder(PgConnection& c, int64_t account, int32_t parent, int64_t now,
                         std::string& refusal, NodeRecord* loaded = nullptr);
  bool nameTakenIn(PgConnection& c, int64_t account, int32_t parent, const std::string& name,
                   std::string& refusal);
  bool checkPublishOn(PgConnection& c, const PublishTarget& target, int64_t now,
                      NodeRecord& existing, bool& haveExisting, std::string& refusal);
  bool removeSubtree(PgConnection& c, const NodeRecord& node, int64_t account, bool folder,
                     const std::string& machine, int64_t now, std::vector<std::string>& found,
                     std::string& refusal);
  bool recordUpload(PgConnection& c, const PublishTarget& target, const std::string& blob,
                    int64_t size, const std::string& hash, int64_t now, int32_t& fid,
                    bool& recorded, std::string& refusal);

  PgPool& pool_;
};

}  // namespace vxa
