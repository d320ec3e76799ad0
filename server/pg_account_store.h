/*
 * Implements AccountStore on a PgPool that other stores can also use. The base class keeps the
 * iteration count and the default quota, and this class sends lookups, saves, password reads and
 * machine records to the database.
 */
#pragma once
// Accounts and machines in a PostgreSQL database.

#include "server/account_store.h"
#include "server/pg_pool.h"

namespace vxa {

class PgAccountStore : public AccountStore {
 public:
  PgAccountStore(PgPool& pool, uint32_t passwordIterations, int64_t defaultQuota)
      : AccountStore(passwordIterations, defaultQuota), pool_(pool) {}

  bool findByLogin(const std::string& login, AccountRecord& out) override;
  bool findById(int64_t id, AccountRecord& out) override;

 protected:
  bool saveAccount(const std::string& login, const AccountChange& change,
                   const std::optional<PasswordHash>& hash, int64_t now, bool& created,
                   std::string& err) override;
  bool passwordOf(const std::string& login, PasswordHash& out) override;
  bool addMachine(int64_t accountId, const std::string& machineId, int64_t now,
                  std::string& err) override;

 private:
  bool load(const std::string& where, const PgParam& key, AccountRecord& out);

  // Not owned: the pool must outlive the store.
  PgPool& pool_;
};

}  // namespace vxa
