/*
 * Stores accounts and their machines in the SQLite database of a MetadataStore, behind the
 * AccountStore interface. The constructor passes the password iteration count and the default
 * quota straight to the base class.
 */
#pragma once
// Accounts and machines in the SQLite metadata of a data folder.

#include "server/account_store.h"
#include "server/metadata_store.h"

namespace vxa {

class SqliteAccountStore : public AccountStore {
 public:
  SqliteAccountStore(MetadataStore& meta, uint32_t passwordIterations, int64_t defaultQuota)
      : AccountStore(passwordIterations, defaultQuota), meta_(meta) {}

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
  bool loadAccount(SqliteStatement& st, AccountRecord& out);

  // Held by reference, so the MetadataStore must outlive this store.
  MetadataStore& meta_;
};

}  // namespace vxa
