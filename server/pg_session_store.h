#pragma once
// Login sessions in a PostgreSQL database, shared by every server process
// that uses it.

#include "server/pg_pool.h"
#include "server/session_store.h"

namespace vxa {

class PgSessionStore : public SessionStore {
 public:
  PgSessionStore(PgPool& pool, int64_t sessionSeconds) : SessionStore(sessionSeconds), pool_(pool) {}

  bool openSession(int64_t accountId, const std::string& machineId, int64_t now,
                   SessionRecord& out, std::string& err) override;
  bool useSession(const std::string& id, int64_t now, SessionRecord& out) override;
  void closeSession(const std::string& id) override;

 private:
  PgPool& pool_;
};

}  // namespace vxa
