#include "server/metadata_store.h"

namespace vxa {

namespace {

// parent_fid 0 stands for the account's top level, so it is no foreign key.
// machine_versions records the version of a file that a machine holds: the
// one it published or last retrieved whole; "up to date" compares it with
// the file's current version. versions.sha256 is the SHA-256 of a
// version's bytes in lower-case hex. accounts.used_bytes is the size of
// every kept version of the account's files (see kUsageTriggers).
const char kSchema[] = R"SQL(
CREATE TABLE IF NOT EXISTS config(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  login TEXT NOT NULL UNIQUE COLLATE NOCASE,
  salt BLOB NOT NULL,
  hash BLOB NOT NULL,
  iterations INTEGER NOT NULL,
  quota INTEGER NOT NULL,
  expires INTEGER,
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL,
  used_bytes INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS machines(
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  machine_id TEXT NOT NULL,
  created INTEGER NOT NULL,
  PRIMARY KEY(account_id, machine_id));
CREATE TABLE IF NOT EXISTS sessions(
  id TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  machine_id TEXT NOT NULL,
  expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS nodes(
  fid INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  parent_fid INTEGER NOT NULL,
  name TEXT NOT NULL,
  node_type INTEGER NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL,
  current_version INTEGER NOT NULL DEFAULT 0,
  lock_machine TEXT,
  lock_date INTEGER,
  UNIQUE(account_id, parent_fid, name));
CREATE TABLE IF NOT EXISTS versions(
  fid INTEGER NOT NULL REFERENCES nodes(fid) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  size INTEGER NOT NULL,
  blob TEXT NOT NULL UNIQUE,
  machine_id TEXT NOT NULL,
  sha256 TEXT,
  created INTEGER NOT NULL,
  PRIMARY KEY(fid, version));
CREATE TABLE IF NOT EXISTS machine_versions(
  fid INTEGER NOT NULL REFERENCES nodes(fid) ON DELETE CASCADE,
  machine_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  PRIMARY KEY(fid, machine_id));
)SQL";

// accounts.used_bytes follows every change of versions in the transaction
// that makes it, whoever makes it. A node's versions are deleted before the
// node itself: the foreign key's cascade would delete them after the node
// row is gone, when their account can no longer be found.
const char kUsageTriggers[] = R"SQL(
CREATE TRIGGER IF NOT EXISTS usage_version_added AFTER INSERT ON versions BEGIN
  UPDATE accounts SET used_bytes = used_bytes + NEW.size
    WHERE id = (SELECT account_id FROM nodes WHERE fid = NEW.fid);
END;
CREATE TRIGGER IF NOT EXISTS usage_version_removed AFTER DELETE ON versions BEGIN
  UPDATE accounts SET used_bytes = used_bytes - OLD.size
    WHERE id = (SELECT account_id FROM nodes WHERE fid = OLD.fid);
END;
CREATE TRIGGER IF NOT EXISTS usage_version_changed AFTER UPDATE OF fid, size ON versions BEGIN
  UPDATE accounts SET used_bytes = used_bytes - OLD.size
    WHERE id = (SELECT account_id FROM nodes WHERE fid = OLD.fid);
  UPDATE accounts SET used_bytes = used_bytes + NEW.size
    WHERE id = (SELECT account_id FROM nodes WHERE fid = NEW.fid);
END;
CREATE TRIGGER IF NOT EXISTS usage_node_removed BEFORE DELETE ON nodes BEGIN
  DELETE FROM versions WHERE fid = OLD.fid;
END;
CREATE TRIGGER IF NOT EXISTS usage_node_changed_account AFTER UPDATE OF account_id ON nodes BEGIN
  UPDATE accounts SET used_bytes = used_bytes - (SELECT COALESCE(SUM(size), 0) FROM versions WHERE fid = OLD.fid)
    WHERE id = OLD.account_id;
  UPDATE accounts SET used_bytes = used_bytes + (SELECT COALESCE(SUM(size), 0) FROM versions WHERE fid = NEW.fid)
    WHERE id = NEW.account_id;
END;
)SQL";

const char kUsageBackfill[] =
    "UPDATE accounts SET used_bytes = (SELECT COALESCE(SUM(v.size), 0) FROM versions v "
    "JOIN nodes n ON n.fid = v.fid WHERE n.account_id = accounts.id)";

bool hasColumn(SqliteDb& db, const char* table, const std::string& column) {
  auto columns = db.prepare(std::string("PRAGMA table_info(") + table + ")");
  while (columns.next()) {
    if (columns.text(1) == column) return true;
  }
  return false;
}

}  // namespace

bool MetadataStore::open(const std::string& path, std::string& err) {
  auto guard = lock();
  if (!db_.open(path, err)) return false;
  std::string why;
  if (!db_.exec(kSchema, &why)) {
    err = "cannot create tables in " + path + ": " + why;
    return false;
  }
  // Data folders from before content hashes were kept gain the column; the
  // hashes are filled in once the contents can be read (SiteStorage::open).
  if (!hasColumn(db_, "versions", "sha256") &&
      !db_.exec("ALTER TABLE versions ADD COLUMN sha256 TEXT", &why)) {
    err = "cannot add content hashes to " + path + ": " + why;
    return false;
  }
  if (!keepUsageTotals(why)) {
    err = "cannot add the accounts' used space to " + path + ": " + why;
    return false;
  }
  return true;
}

bool MetadataStore::keepUsageTotals(std::string& err) {
  // One transaction: the column, its first value and the triggers that keep
  // it come together, also when another process opens the folder at once.
  SqliteTransaction tx(db_);
  if (!tx.begun()) {
    err = db_.lastError();
    return false;
  }
  if (!hasColumn(db_, "accounts", "used_bytes") &&
      (!db_.exec("ALTER TABLE accounts ADD COLUMN used_bytes INTEGER NOT NULL DEFAULT 0", &err) ||
       !db_.exec(kUsageBackfill, &err))) {
    return false;
  }
  if (!db_.exec(kUsageTriggers, &err)) return false;
  if (!tx.commit()) {
    err = db_.lastError();
    return false;
  }
  return true;
}

bool MetadataStore::readConfig(const std::string& key, std::string& value) {
  auto guard = lock();
  auto st = db_.prepare("SELECT value FROM config WHERE key = ?");
  st.bind(key);
  if (!st.next()) return false;
  value = st.text(0);
  return true;
}

bool MetadataStore::initConfig(const std::string& key, std::string& value, std::string& err) {
  auto guard = lock();
  SqliteTransaction tx(db_);
  bool ok = tx.begun();
  if (ok) {
    auto insert = db_.prepare("INSERT OR IGNORE INTO config(key, value) VALUES(?, ?)");
    insert.bindAll(key, value);
    ok = insert.run();
  }
  if (ok) {
    auto select = db_.prepare("SELECT value FROM config WHERE key = ?");
    select.bind(key);
    ok = select.next();
    if (ok) value = select.text(0);
  }
  if (!ok) {
    err = "cannot store " + key + ": " + db_.lastError();
    return false;
  }
  if (!tx.commit()) {
    err = "cannot store " + key + ": " + db_.lastError();
    return false;
  }
  return true;
}

}  // namespace vxa
