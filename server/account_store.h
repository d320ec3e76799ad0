#pragma once
// Accounts, their machines and their login sessions.
//
// Every account owns one top-level folder of node type 3, named after its
// login id, created in the same transaction as the account. Machine
// identifiers belong to one account; a login without one is given a new one.
// Sessions expire sessionSeconds after their last use.
//
// The update account (login "orchid", whose password every engine knows) is
// read-only: its tree changes only through `vxa-server update-publish`,
// which works on the data folder and signs what it publishes.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "server/metadata_store.h"
#include "server/password_hash.h"

namespace vxa {

// The update account's login.
inline constexpr const char* kUpdateLogin = "orchid";

struct AccountRecord {
  int64_t id = 0;
  std::string login;
  int64_t quota = 0;
  std::optional<int64_t> expires;  // seconds since 1970; none: never
  std::string firstName;
  std::string lastName;
  std::string email;
  int64_t created = 0;
  // Bytes that the account's kept versions take, as the account was read.
  int64_t used = 0;
  // No call may change the account's tree (the update account).
  bool readOnly = false;

  bool expiredAt(int64_t now) const { return expires && *expires <= now; }
};

// What account-add may change; unset fields keep their value (or take the
// default for a new account).
struct AccountChange {
  std::optional<std::string> password;
  std::optional<int64_t> quota;
  std::optional<std::optional<int64_t>> expires;  // an inner none clears the expiry
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> email;
};

struct SessionRecord {
  std::string id;
  int64_t accountId = 0;
  std::string machineId;
  int64_t expires = 0;
};

class AccountStore {
 public:
  AccountStore(MetadataStore& meta, int64_t sessionSeconds, uint32_t passwordIterations,
               int64_t defaultQuota)
      : meta_(meta),
        sessionSeconds_(sessionSeconds),
        passwordIterations_(passwordIterations),
        defaultQuota_(defaultQuota) {}

  // Creates the account (with its top-level folder) or changes an existing
  // one. A new account needs a password. created tells which happened.
  bool addOrUpdate(const std::string& login, const AccountChange& change, int64_t now,
                   bool& created, std::string& err);
  bool findByLogin(const std::string& login, AccountRecord& out);
  bool findById(int64_t id, AccountRecord& out);

  // Checks the password; on success out holds the account. A wrong password
  // and an unknown login both give "Invalid Password".
  bool authenticate(const std::string& login, const std::string& password, AccountRecord& out,
                    std::string& err);

  // Registers machineId for the account when it is new to it, or makes a
  // fresh identifier when machineId is empty.
  bool ensureMachine(int64_t accountId, std::string& machineId, int64_t now, std::string& err);
  // New session for account and machine; expired sessions are purged.
  bool openSession(int64_t accountId, const std::string& machineId, int64_t now,
                   SessionRecord& out, std::string& err);
  // A live session, whose expiry moves on (sliding); false when unknown or
  // expired.
  bool useSession(const std::string& id, int64_t now, SessionRecord& out);
  void closeSession(const std::string& id);

 private:
  bool loadAccount(SqliteStatement& st, AccountRecord& out);
  // What an unknown login id is checked against: a hash that no password
  // matches, made once, with the iterations of a new account's.
  const PasswordHash& unknownLoginHash();

  MetadataStore& meta_;
  int64_t sessionSeconds_;
  uint32_t passwordIterations_;
  int64_t defaultQuota_;
  std::once_flag unknownOnce_;
  PasswordHash unknown_;
};

}  // namespace vxa
