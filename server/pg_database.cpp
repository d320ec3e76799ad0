/*
 * Opens the pool, then brings the schema up to kSchemaVersion in one transaction on one
 * connection. The transaction takes an advisory lock, makes sure schema_version exists, reads the
 * recorded version and runs each step after it. readConfig and initConfig read and store the
 * key/value config table through the pool.
 */
#include "server/pg_database.h"

#include <iterator>

namespace vxa {

namespace {

// Any number; every process takes the same one while it changes the schema.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7385210461)";

// The same tables as the SQLite metadata of a data folder (see
// MetadataStore), with names ordered and compared byte by byte as there.
// accounts.used_bytes changes in the transaction that adds or removes a
// version; sessions and tickets live here so that any process can serve
// any request of a client.
const char* const kSchemaSteps[] = {
    // Version 1.
    R"SQL(
CREATE TABLE config(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE accounts(
  id BIGSERIAL PRIMARY KEY,
  login TEXT NOT NULL,
  salt BYTEA NOT NULL,
  hash BYTEA NOT NULL,
  iterations INTEGER NOT NULL,
  quota BIGINT NOT NULL,
  expires BIGINT,
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  created BIGINT NOT NULL,
  used_bytes BIGINT NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX accounts_login ON accounts(lower(login));
CREATE TABLE machines(
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  machine_id TEXT NOT NULL,
  created BIGINT NOT NULL,
  PRIMARY KEY(account_id, machine_id));
CREATE TABLE sessions(
  id TEXT PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  machine_id TEXT NOT NULL,
  expires BIGINT NOT NULL);
CREATE INDEX sessions_expires ON sessions(expires);
CREATE TABLE nodes(
  fid SERIAL PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  parent_fid INTEGER NOT NULL,
  name TEXT COLLATE "C" NOT NULL,
  node_type INTEGER NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  created BIGINT NOT NULL,
  current_version INTEGER NOT NULL DEFAULT 0,
  lock_machine TEXT,
  lock_date BIGINT,
  UNIQUE(account_id, parent_fid, name));
CREATE TABLE versions(
  fid INTEGER NOT NULL REFERENCES nodes(fid) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  size BIGINT NOT NULL,
  blob TEXT NOT NULL UNIQUE,
  machine_id TEXT NOT NULL,
  sha256 TEXT,
  created BIGINT NOT NULL,
  PRIMARY KEY(fid, version));
CREATE TABLE machine_versions(
  fid INTEGER NOT NULL REFERENCES nodes(fid) ON DELETE CASCADE,
  machine_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  PRIMARY KEY(fid, machine_id));
CREATE TABLE tickets(
  id TEXT PRIMARY KEY,
  session TEXT NOT NULL,
  upload BOOLEAN NOT NULL,
  account_id BIGINT NOT NULL,
  machine_id TEXT NOT NULL,
  new_version BOOLEAN NOT NULL DEFAULT FALSE,
  fid INTEGER NOT NULL DEFAULT 0,
  parent_fid INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  replace_existing BOOLEAN NOT NULL DEFAULT FALSE,
  version INTEGER NOT NULL DEFAULT 0,
  scramble_key BYTEA NOT NULL DEFAULT '',
  bytes BIGINT NOT NULL,
  issued BIGSERIAL,
  expires BIGINT NOT NULL);
CREATE INDEX tickets_session ON tickets(session, issued);
CREATE INDEX tickets_expires ON tickets(expires);
)SQL",
};

// Step i takes the schema from version i to i + 1, so the array needs exactly one step per
// version; the build fails when the two disagree.
static_assert(std::size(kSchemaSteps) == PgDatabase::kSchemaVersion,
              "one schema step per version");

}  // namespace

bool isPostgresUrl(const std::string& text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

bool PgDatabase::open(const std::string& url, std::size_t poolSize, std::string& err) {
  // If the pool cannot open, no upgrade is tried and the pool's error is returned.
  if (!pool_.open(url, poolSize, err)) return false;
  return pool_.transactAfterLock([this](PgConnection& c, std::string& e) { return upgrade(c, e); },
                                 err);
}

bool PgDatabase::upgrade(PgConnection& c, std::string& err) {
  PgResult rows;
  // The transaction-scoped lock is held until commit or rollback. A second process blocks here,
  // then reads the version the first one stored and has no steps left to run.
  if (!c.exec(kSchemaLock, err) ||
      !c.exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)", err) ||
      !c.run("SELECT version FROM schema_version", {}, rows, err)) {
    return false;
  }
  // A new database has an empty schema_version table, which is read as version 0.
  int version = rows.rows() > 0 ? static_cast<int>(rows.integer(0, 0)) : 0;
  // The program refuses to work on tables from a newer schema it does not know.
  if (version > kSchemaVersion) {
    err = "the database has schema version " + std::to_string(version) +
          ", newer than this program's " + std::to_string(kSchemaVersion);
    return false;
  }
  // The row is inserted only once, so that the final UPDATE always has exactly one row to change.
  if (rows.rows() == 0 && !c.run("INSERT INTO schema_version(version) VALUES(0)", {}, err)) {
    return false;
  }
  // From version 0 with kSchemaVersion 1, only kSchemaSteps[0] runs; a database already at 1 runs
  // no step and only rewrites the number.
  for (; version < kSchemaVersion; ++version) {
    if (!c.exec(kSchemaSteps[version], err)) {
      // The message names the version that the failing step was meant to reach.
      err = "cannot bring the database to schema version " + std::to_string(version + 1) + ": " + err;
      return false;
    }
  }
  return c.run("UPDATE schema_version SET version = $1", {int64_t{kSchemaVersion}}, err);
}

bool PgDatabase::readConfig(const std::string& key, std::string& value) {
  std::string err;
  PgResult rows;
  // Returns false when the read fails or the key is absent; value is written only when exactly one
  // row comes back.
  return pool_.direct(
             [&](PgConnection& c, std::string& e) {
               return c.run("SELECT value FROM config WHERE key = $1", {key}, rows, e);
             },
             err) &&
         rows.rows() == 1 && (value = rows.text(0, 0), true);
}

bool PgDatabase::initConfig(const std::string& key, std::string& value, std::string& err) {
  PgResult rows;
  // value goes in as the proposed value and comes out as the stored one. The insert is skipped
  // when the key exists, and the select then returns whichever value was stored first, so
  // processes starting together agree on a single value.
  const bool ok = pool_.transact(
      [&](PgConnection& c, std::string& e) {
        return c.run("INSERT INTO config(key, value) VALUES($1, $2) ON CONFLICT (key) DO NOTHING",
                     {key, value}, e) &&
               c.run("SELECT value FROM config WHERE key = $1", {key}, rows, e);
      },
      err);
  // Finding no row after a successful transaction is also a failure.
  if (!ok || rows.rows() != 1) {
    err = "cannot store " + key + ": " + err;
    return false;
  }
  value = rows.text(0, 0);
  return true;
}

}  // namespace vxa
