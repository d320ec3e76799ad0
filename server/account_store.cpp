#include "server/account_store.h"

#include <strings.h>

#include <climits>

#include "server/random_token.h"

namespace vxa {

namespace {

constexpr int kRootFolderType = 3;
constexpr int kSessionRefreshSlack = 60;  // refresh the expiry at most once a minute

bool validLogin(const std::string& login) {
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
    if (c <= ' ' || c >= 0x7F) return false;
  }
  return true;
}

const char kAccountColumns[] =
    "SELECT id, login, quota, expires, first_name, last_name, email, created, used_bytes "
    "FROM accounts ";

}  // namespace

bool AccountStore::loadAccount(SqliteStatement& st, AccountRecord& out) {
  if (!st.next()) return false;
  out.id = st.integer(0);
  out.login = st.text(1);
  out.quota = st.integer(2);
  out.expires = st.isNull(3) ? std::nullopt : std::optional<int64_t>(st.integer(3));
  out.firstName = st.text(4);
  out.lastName = st.text(5);
  out.email = st.text(6);
  out.created = st.integer(7);
  out.used = st.integer(8);
  // Logins are matched without regard to case, and so is this one.
  out.readOnly = ::strcasecmp(out.login.c_str(), kUpdateLogin) == 0;
  return true;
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
  if (change.expires && *change.expires && (**change.expires > INT32_MAX || **change.expires < 0)) {
    err = "Expiry date is outside the range of dates the protocol carries";
    return false;
  }
  // The slow hash is computed before the lock is taken.
  std::optional<PasswordHash> hash;
  if (change.password) hash = PasswordHash::make(*change.password, passwordIterations_);

  auto guard = meta_.lock();
  SqliteDb& db = meta_.db();
  SqliteTransaction tx(db);
  if (!tx.begun()) {
    err = "Database busy: " + db.lastError();
    return false;
  }
  int64_t id = 0;
  {
    auto find = db.prepare("SELECT id FROM accounts WHERE login = ?");
    find.bind(login);
    if (find.next()) id = find.integer(0);
  }
  created = id == 0;
  bool ok = true;
  if (created) {
    if (!hash) {
      err = "A new account needs a password";
      return false;
    }
    auto insert = db.prepare(
        "INSERT INTO accounts(login, salt, hash, iterations, quota, expires, first_name, "
        "last_name, email, created) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(login).bindBlob(hash->salt).bindBlob(hash->hash).bind(int64_t{hash->iterations});
    insert.bind(change.quota.value_or(defaultQuota_));
    if (change.expires && *change.expires) {
      insert.bind(**change.expires);
    } else {
      insert.bindNull();
    }
    insert.bindAll(change.firstName.value_or(""), change.lastName.value_or(""),
                   change.email.value_or(""), now);
    ok = insert.run();
    id = db.lastInsertId();
    if (ok) {
      auto root = db.prepare(
          "INSERT INTO nodes(account_id, parent_fid, name, node_type, created) "
          "VALUES(?, 0, ?, ?, ?)");
      root.bindAll(id, login, int64_t{kRootFolderType}, now);
      ok = root.run();
    }
  } else {
    if (hash) {
      auto st = db.prepare("UPDATE accounts SET salt = ?, hash = ?, iterations = ? WHERE id = ?");
      st.bindBlob(hash->salt).bindBlob(hash->hash).bind(int64_t{hash->iterations}).bind(id);
      ok = ok && st.run();
    }
    if (change.quota) {
      auto st = db.prepare("UPDATE accounts SET quota = ? WHERE id = ?");
      ok = ok && st.bindAll(*change.quota, id).run();
    }
    if (change.expires) {
      auto st = db.prepare("UPDATE accounts SET expires = ? WHERE id = ?");
      if (*change.expires) {
        st.bind(**change.expires);
      } else {
        st.bindNull();
      }
      ok = ok && st.bind(id).run();
    }
    const std::pair<const std::optional<std::string>*, const char*> texts[] = {
        {&change.firstName, "UPDATE accounts SET first_name = ? WHERE id = ?"},
        {&change.lastName, "UPDATE accounts SET last_name = ? WHERE id = ?"},
        {&change.email, "UPDATE accounts SET email = ? WHERE id = ?"}};
    for (const auto& [value, sql] : texts) {
      if (!*value) continue;
      auto st = db.prepare(sql);
      ok = ok && st.bindAll(**value, id).run();
    }
  }
  if (!ok || !tx.commit()) {
    err = "Cannot store the account: " + db.lastError();
    return false;
  }
  return true;
}

bool AccountStore::findByLogin(const std::string& login, AccountRecord& out) {
  auto guard = meta_.lock();
  auto st = meta_.db().prepare((std::string(kAccountColumns) + "WHERE login = ?").c_str());
  st.bind(login);
  return loadAccount(st, out);
}

bool AccountStore::findById(int64_t id, AccountRecord& out) {
  auto guard = meta_.lock();
  auto st = meta_.db().prepare((std::string(kAccountColumns) + "WHERE id = ?").c_str());
  st.bind(id);
  return loadAccount(st, out);
}

const PasswordHash& AccountStore::unknownLoginHash() {
  std::call_once(unknownOnce_, [this] {
    unknown_ = PasswordHash::make("", passwordIterations_);
    unknown_.hash.assign(unknown_.hash.size(), '\0');
  });
  return unknown_;
}

bool AccountStore::authenticate(const std::string& login, const std::string& password,
                                AccountRecord& out, std::string& err) {
  PasswordHash stored;
  bool known = false;
  {
    auto guard = meta_.lock();
    auto st = meta_.db().prepare("SELECT salt, hash, iterations FROM accounts WHERE login = ?");
    st.bind(login);
    if (st.next()) {
      known = true;
      stored.salt = st.text(0);
      stored.hash = st.text(1);
      stored.iterations = static_cast<uint32_t>(st.integer(2));
    }
  }
  // An unknown login costs the same hashing time as a known one, so the
  // answer time does not tell which logins exist: one key derivation each.
  if (!known) stored = unknownLoginHash();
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
  if (machineId.empty()) machineId = randomToken(16);
  auto guard = meta_.lock();
  auto st = meta_.db().prepare(
      "INSERT OR IGNORE INTO machines(account_id, machine_id, created) VALUES(?, ?, ?)");
  if (!st.bindAll(accountId, machineId, now).run()) {
    err = "Cannot record the machine: " + meta_.db().lastError();
    return false;
  }
  return true;
}

bool AccountStore::openSession(int64_t accountId, const std::string& machineId, int64_t now,
                               SessionRecord& out, std::string& err) {
  auto guard = meta_.lock();
  SqliteDb& db = meta_.db();
  auto purge = db.prepare("DELETE FROM sessions WHERE expires <= ?");
  purge.bind(now).run();
  out.id = randomToken(32);
  out.accountId = accountId;
  out.machineId = machineId;
  out.expires = now + sessionSeconds_;
  auto st = db.prepare("INSERT INTO sessions(id, account_id, machine_id, expires) VALUES(?, ?, ?, ?)");
  if (!st.bindAll(out.id, accountId, machineId, out.expires).run()) {
    err = "Cannot open a session: " + db.lastError();
    return false;
  }
  return true;
}

bool AccountStore::useSession(const std::string& id, int64_t now, SessionRecord& out) {
  if (id.empty()) return false;
  auto guard = meta_.lock();
  SqliteDb& db = meta_.db();
  {
    auto st = db.prepare("SELECT account_id, machine_id, expires FROM sessions WHERE id = ?");
    st.bind(id);
    if (!st.next() || st.integer(2) <= now) return false;
    out.id = id;
    out.accountId = st.integer(0);
    out.machineId = st.text(1);
    out.expires = st.integer(2);
  }
  if (out.expires - now < sessionSeconds_ - kSessionRefreshSlack) {
    out.expires = now + sessionSeconds_;
    auto update = db.prepare("UPDATE sessions SET expires = ? WHERE id = ?");
    update.bindAll(out.expires, id).run();
  }
  return true;
}

void AccountStore::closeSession(const std::string& id) {
  auto guard = meta_.lock();
  auto st = meta_.db().prepare("DELETE FROM sessions WHERE id = ?");
  st.bind(id).run();
}

}  // namespace vxa
