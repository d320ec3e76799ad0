#include "server/metadata_store.h"

namespace vxa {

namespace {

// parent_fid 0 stands for the account's top level, so it is no foreign key.
// machine_versions records the version of a file that a machine holds: the
// one it published or last retrieved whole; "up to date" compares it with
// the file's current version. versions.sha256 is the SHA-256 of a
// version's bytes in lower-case hex.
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
  created INTEGER NOT NULL);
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
  bool hasHash = false;
  auto columns = db_.prepare("PRAGMA table_info(versions)");
  while (columns.next()) hasHash = hasHash || columns.text(1) == "sha256";
  if (!hasHash && !db_.exec("ALTER TABLE versions ADD COLUMN sha256 TEXT", &why)) {
    err = "cannot add content hashes to " + path + ": " + why;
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
