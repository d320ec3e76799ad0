#pragma once
// Accounts and their machines, whatever database holds them.
//
// Every account owns one top-level folder of node type 3, named after its
// login id, created in the same transaction as the account. Machine
// identifiers belong to one account; a login without one is given a new one.
//
// The update account (login "orchid", whose password every engine knows) is
// read-only: its tree changes only through `vxa-server update-publish`,
// which works on the data folder and signs what it publishes.
//
// The checks of what a caller hands in, the password hashing and the answer
// to an unknown login are made here, once for every database; a database's
// store only reads and writes the rows.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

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

class AccountStore {
 public:
  AccountStore(uint32_t passwordIterations, int64_t defaultQuota)
      : passwordIterations_(passwordIterations), defaultQuota_(defaultQuota) {}
  virtual ~AccountStore() = default;
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  // Creates the account (with its top-level folder) or changes an existing
  // one. A new account needs a password. created tells which happened.
  bool addOrUpdate(const std::string& login, const AccountChange& change, int64_t now,
                   bool& created, std::string& err);
  virtual bool findByLogin(const std::string& login, AccountRecord& out) = 0;
  virtual bool findById(int64_t id, AccountRecord& out) = 0;

  // Checks the password; on success out holds the account. A wrong password
  // and an unknown login both give "Invalid Password".
  bool authenticate(const std::string& login, const std::string& password, AccountRecord& out,
                    std::string& err);

  // Registers machineId for the account when it is new to it, or makes a
  // fresh identifier when machineId is empty.
  bool ensureMachine(int64_t accountId, std::string& machineId, int64_t now, std::string& err);

 protected:
  // Writes the checked change in one transaction: a new account (hash set)
  // with its top-level folder, or the given fields of an existing one. The
  // quota of a new account without one is defaultQuota().
  virtual bool saveAccount(const std::string& login, const AccountChange& change,
                           const std::optional<PasswordHash>& hash, int64_t now, bool& created,
                           std::string& err) = 0;
  // The stored password hash of login; false when the login is unknown.
  virtual bool passwordOf(const std::string& login, PasswordHash& out) = 0;
  // Records machineId for the account unless it is there already.
  virtual bool addMachine(int64_t accountId, const std::string& machineId, int64_t now,
                          std::string& err) = 0;

  int64_t defaultQuota() const { return defaultQuota_; }
  // The update account is matched without regard to case, as logins are.
  static bool isUpdateLogin(const std::string& login);

 private:
  // What an unknown login id is checked against: a hash that no password
  // matches, made once, with the iterations of a new account's.
  const PasswordHash& unknownLoginHash();

  uint32_t passwordIterations_;
  int64_t defaultQuota_;
  std::once_flag unknownOnce_;
  PasswordHash unknown_;
};

}  // namespace vxa
