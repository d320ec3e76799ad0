/*
 * Checks what callers hand in, hashes passwords and answers unknown logins the same way for every
 * database. It then hands the checked work to the virtual row operations saveAccount, passwordOf,
 * addMachine and findByLogin, which a database-specific subclass implements. addOrUpdate validates
 * the input before it hashes anything. authenticate pays one key derivation per call, whether or
 * not the login exists. ensureMachine either validates a caller's machine id or makes a new one
 * before recording it.
 */
#include "server/account_store.h"

#include <strings.h>

#include <climits>

#include "server/random_token.h"

namespace vxa {

namespace {

bool validLogin(const std::string& login) {
  // "." and ".." are refused even though their characters are allowed, because a login also names
  // the account's top-level folder.
  if (login.empty() || login.size() > 64 || login == "." || login == "..") return false;
  for (char c : login) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-' || c == '@' || c == '+';
    if (!ok) return false;
  }
  return true;
}

bool validMachineId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id) {
    // Only bytes from '!' through '~' pass: control characters, space, DEL and every non-ASCII
    // byte are refused.
    if (c <= ' ' || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

bool AccountStore::isUpdateLogin(const std::string& login) {
  // strcasecmp makes "Orchid" and "ORCHID" match the update login as well.
  return ::strcasecmp(login.c_str(), kUpdateLogin) == 0;
}

bool AccountStore::addOrUpdate(const std::string& login, const AccountChange& change, int64_t now,
                               bool& created, std::string& err) {
  if (!validLogin(login)) {
    err = "Login id must be 1 to 64 letters, digits or . _ - @ +";
    return false;
  }
  if (change.password && (change.password->empty() || change.password->size() > 1024)) {
    err = "Password must be 1 to 1024 characters";
    return false;
  }
  if (change.quota && *change.quota < 0) {
    err = "Quota must not be negative";
    return false;
  }
  // The outer optional says that expires was given, and the inner one carries the date. Only a
  // given date is range-checked, and an inner none clears the expiry without any check.
  if (change.expires && *change.expires && (**change.expires > INT32_MAX || **change.expires < 0)) {
    err = "Expiry date is outside the range of dates the protocol carries";
    return false;
  }
  // The slow hash is computed before any database lock is taken.
  std::optional<PasswordHash> hash;
  // With no password given, hash stays empty, and saveAccount treats that as a change to an
  // existing account.
  if (change.password) hash = PasswordHash::make(*change.password, passwordIterations_);
  return saveAccount(login, change, hash, now, created, err);
}

const PasswordHash& AccountStore::unknownLoginHash() {
  // call_once makes the hash on the first unknown login and only once, even when several logins
  // race; later calls reuse unknown_. The digest bytes are overwritten, so it no longer holds the
  // hash of the empty string it was made from.
  std::call_once(unknownOnce_, [this] {
    unknown_ = PasswordHash::make("", passwordIterations_);
    unknown_.hash.assign(unknown_.hash.size(), '\0');
  });
  return unknown_;
}

bool AccountStore::authenticate(const std::string& login, const std::string& password,
                                AccountRecord& out, std::string& err) {
  PasswordHash stored;
  const bool known = passwordOf(login, stored);
  // An unknown login costs the same hashing time as a known one, so the
  // answer time does not tell which logins exist: one key derivation each.
  if (!known) stored = unknownLoginHash();
  // matches runs first in this chain, so the derivation happens even when known is false. Only
  // after it does an unknown login fail, which keeps both cases equally slow.
  if (!stored.matches(password) || !known || !findByLogin(login, out)) {
    err = "Invalid Password";
    return false;
  }
  return true;
}

bool AccountStore::ensureMachine(int64_t accountId, std::string& machineId, int64_t now,
                                 std::string& err) {
  if (!machineId.empty() && !validMachineId(machineId)) {
    err = "Machine id must be 1 to 64 printable characters without spaces";
    return false;
  }
  // The generated id is written back through the reference, so the caller gets it.
  if (machineId.empty()) machineId = randomToken(16);
  return addMachine(accountId, machineId, now, err);
}

}  // namespace vxa
