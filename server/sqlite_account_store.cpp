/*
 * Keeps accounts and their machines in the shared SQLite metadata database, and each call holds
 * meta_'s lock while its statements run. saveAccount looks up the login and either inserts a new
 * account together with its root folder node, or updates only the fields that the AccountChange
 * sets, all inside one transaction. The find methods share one column list and loadAccount, which
 * reads the first result row in that column order.
 */
#include "server/sqlite_account_store.h"

namespace vxa {

namespace {

constexpr int kRootFolderType = 3;

// The trailing space lets a WHERE clause be appended; the column order matches the indices 0 to 8
// in loadAccount.
const char kAccountColumns[] =
    "SELECT id, login, quota, expires, first_name, last_name, email, created, used_bytes "
    "FROM accounts ";

}  // namespace

bool SqliteAccountStore::loadAccount(SqliteStatement& st, AccountRecord& out) {
  if (!st.next()) return false;
  out.id = st.integer(0);
  out.login = st.text(1);
  out.quota = st.integer(2);
  // A NULL expires column means the account has no expiry.
  out.expires = st.isNull(3) ? std::nullopt : std::optional<int64_t>(st.integer(3));
  out.firstName = st.text(4);
  out.lastName = st.text(5);
  out.email = st.text(6);
  out.created = st.integer(7);
  out.used = st.integer(8);
  // Logins are matched without regard to case, and so is this one.
  out.readOnly = isUpdateLogin(out.login);
  return true;
}

bool SqliteAccountStore::saveAccount(const std::string& login, const AccountChange& change,
                                     const std::optional<PasswordHash>& hash, int64_t now,
                                     bool& created, std::string& err) {
  // The lock is taken before the transaction begins and held across every statement in it.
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
  // id stays 0 when no row matched, and 0 then selects creation.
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
    // An unset quota takes defaultQuota().
    insert.bind(change.quota.value_or(defaultQuota()));
    // expires is a nested optional. On insert, a set inner value stores that time, and anything
    // else stores NULL. On update, an unset outer value leaves the column alone, while a set outer
    // with an empty inner clears it to NULL.
    if (change.expires && *change.expires) {
      insert.bind(**change.expires);
    } else {
      insert.bindNull();
    }
    // Names and email that are not set are stored as empty strings, and now becomes the creation
    // time.
    insert.bindAll(change.firstName.value_or(""), change.lastName.value_or(""),
                   change.email.value_or(""), now);
    ok = insert.run();
    id = db.lastInsertId();
    if (ok) {
      auto root = db.prepare(
          "INSERT INTO nodes(account_id, parent_fid, name, node_type, created) "
          "VALUES(?, 0, ?, ?, ?)");
      // The root folder has parent_fid 0, takes the login as its name, and is written in the same
      // transaction as the account row.
      root.bindAll(id, login, int64_t{kRootFolderType}, now);
      ok = root.run();
    }
  } else {
    if (hash) {
      auto st = db.prepare("UPDATE accounts SET salt = ?, hash = ?, iterations = ? WHERE id = ?");
      st.bindBlob(hash->salt).bindBlob(hash->hash).bind(int64_t{hash->iterations}).bind(id);
      // Because of the ok && form, once one statement fails the later ones are not run.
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
    // Each text field is written only when its optional is set, so an empty string clears the
    // field while an unset one keeps it.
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
  // After any failed statement, commit is not attempted.
  if (!ok || !tx.commit()) {
    err = "Cannot store the account: " + db.lastError();
    return false;
  }
  return true;
}

bool SqliteAccountStore::findByLogin(const std::string& login, AccountRecord& out) {
  auto guard = meta_.lock();
  auto st = meta_.db().prepare((std::string(kAccountColumns) + "WHERE login = ?").c_str());
  st.bind(login);
  return loadAccount(st, out);
}

bool SqliteAccountStore::findById(int64_t id, AccountRecord& out) {
  auto guard = meta_.lock();
  auto st = meta_.db().prepare((std::string(kAccountColumns) + "WHERE id = ?").c_str());
  st.bind(id);
  return loadAccount(st, out);
}

bool SqliteAccountStore::passwordOf(const std::string& login, PasswordHash& out) {
  auto guard = meta_.lock();
  auto st = meta_.db().prepare("SELECT salt, hash, iterations FROM accounts WHERE login = ?");
  st.bind(login);
  if (!st.next()) return false;
  out.salt = st.text(0);
  out.hash = st.text(1);
  // The stored iteration count is narrowed to uint32_t.
  out.iterations = static_cast<uint32_t>(st.integer(2));
  return true;
}

bool SqliteAccountStore::addMachine(int64_t accountId, const std::string& machineId, int64_t now,
                                    std::string& err) {
  auto guard = meta_.lock();
  auto st = meta_.db().prepare(
      "INSERT OR IGNORE INTO machines(account_id, machine_id, created) VALUES(?, ?, ?)");
  if (!st.bindAll(accountId, machineId, now).run()) {
    err = "Cannot record the machine: " + meta_.db().lastError();
    return false;
  }
  return true;
}

}  // namespace vxa
