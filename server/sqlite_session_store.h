#pragma once
// Login sessions in the SQLite metadata of a data folder.

#include "server/metadata_store.h"
#include "server/session_store.h"

namespace vxa {

class SqliteSessionStore : public SessionStore {
 public:
  SqliteSessionStore(MetadataStore& meta, int64_t sessionSeconds)
      : SessionStore(sessionSeconds), meta_(meta) {}

  bool openSession(int64_t accountId, const std::string& machineId, int64_t now,
                   SessionRecord& out, std::string& err) override;
  bool useSession(const std::string& id, int64_t now, SessionRecord& out) override;
  void closeSession(const std::string& id) override;

 private:
  MetadataStore& meta_;
};

}  // namespace vxa
