/*
 * Copies a data folder's SQLite metadata into an empty PostgreSQL database. run opens both, then
 * holds the metadata lock and one SQLite read transaction. Inside one PostgreSQL transaction it
 * refuses a database that already has accounts, empties config and copies each table of kTables in
 * order through copyTable. It then restarts the accounts and nodes sequences at the largest copied
 * id plus 1 (41 gives 42; an empty table gives 1). A false from any step ends the copy with err
 * set, and report receives the row counts of accounts, nodes and versions.
 */
#include "server/store_migration.h"

#include <vector>

#include "server/metadata_store.h"
#include "server/pg_database.h"

namespace vxa {

namespace {

// One table's copy: the SQLite query, the PostgreSQL insert, and which of
// the columns are bytes (BYTEA) and which may be NULL.
struct TableCopy {
  const char* name;
  const char* select;
  const char* insert;
  // One flag per column, in select order. Its length is the number of columns copyTable reads, and
  // true sends that column as bytes, as with the accounts' salt and hash.
  std::vector<bool> bytes;
};

// Tables are copied in this order: accounts before every table carrying account_id, and nodes
// before the tables keyed by fid.
const TableCopy kTables[] = {
    {"config", "SELECT key, value FROM config", "INSERT INTO config(key, value) VALUES($1, $2)",
     {false, false}},
    {"accounts",
     "SELECT id, login, salt, hash, iterations, quota, expires, first_name, last_name, email, "
     "created, used_bytes FROM accounts ORDER BY id",
     "INSERT INTO accounts(id, login, salt, hash, iterations, quota, expires, first_name, "
     "last_name, email, created, used_bytes) "
     "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
     {false, false, true, true, false, false, false, false, false, false, false, false}},
    {"machines", "SELECT account_id, machine_id, created FROM machines",
     "INSERT INTO machines(account_id, machine_id, created) VALUES($1, $2, $3)",
     {false, false, false}},
    {"sessions", "SELECT id, account_id, machine_id, expires FROM sessions",
     "INSERT INTO sessions(id, account_id, machine_id, expires) VALUES($1, $2, $3, $4)",
     {false, false, false, false}},
    {"nodes",
     "SELECT fid, account_id, parent_fid, name, node_type, description, created, current_version, "
     "lock_machine, lock_date FROM nodes ORDER BY fid",
     "INSERT INTO nodes(fid, account_id, parent_fid, name, node_type, description, created, "
     "current_version, lock_machine, lock_date) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
     {false, false, false, false, false, false, false, false, false, false}},
    {"versions", "SELECT fid, version, size, blob, machine_id, sha256, created FROM versions",
     "INSERT INTO versions(fid, version, size, blob, machine_id, sha256, created) "
     "VALUES($1, $2, $3, $4, $5, $6, $7)",
     {false, false, false, false, false, false, false}},
    {"machine_versions", "SELECT fid, machine_id, version FROM machine_versions",
     "INSERT INTO machine_versions(fid, machine_id, version) VALUES($1, $2, $3)",
     {false, false, false}},
};

// Every non-NULL value is read as text and sent as text or bytes, while NULL goes as an empty
// parameter. rows counts the inserted rows, and st.failed tells a read error apart from the end of
// the table.
bool copyTable(SqliteDb& from, PgConnection& to, const TableCopy& table, int64_t& rows,
               std::string& err) {
  auto st = from.prepare(table.select);
  rows = 0;
  while (st.next()) {
    std::vector<PgParam> params;
    for (std::size_t c = 0; c < table.bytes.size(); ++c) {
      const int column = static_cast<int>(c);
      if (st.isNull(column)) {
        params.emplace_back(std::nullopt);
      } else if (table.bytes[c]) {
        params.push_back(PgParam::bytes(st.text(column)));
      } else {
        params.emplace_back(st.text(column));
      }
    }
    if (!to.run(table.insert, params, err)) {
      err = std::string("cannot copy ") + table.name + ": " + err;
      return false;
    }
    ++rows;
  }
  if (st.failed()) {
    err = std::string("cannot read ") + table.name + ": " + from.lastError();
    return false;
  }
  return true;
}

}  // namespace

bool StoreMigration::run(const std::string& dataDir, const std::string& url,
                         MigrationReport& report, std::string& err) {
  MetadataStore meta;
  PgDatabase target;
  if (!meta.open(dataDir + "/meta.sqlite3", err) || !target.open(url, 1, err)) return false;
  auto guard = meta.lock();
  SqliteDb& db = meta.db();
  // A snapshot of the folder: one read transaction over every table.
  SqliteTransaction read(db);
  if (!read.begun()) {
    err = "cannot read " + dataDir + ": " + db.lastError();
    return false;
  }
  return target.pool().transact(
      [&](PgConnection& c, std::string& e) {
        PgResult existing;
        if (!c.run("SELECT COUNT(*) FROM accounts", {}, existing, e)) return false;
        if (existing.integer(0, 0) > 0) {
          e = "the database already holds accounts; migrate copies into an empty one only";
          return false;
        }
        // The key a fresh server process may have stored gives way to the
        // folder's, which the clients know.
        if (!c.run("DELETE FROM config", {}, e)) return false;
        int64_t rows = 0;
        // copyTable resets rows for each table, so each report field gets only its own table's
        // count.
        for (const TableCopy& table : kTables) {
          if (!copyTable(db, c, table, rows, e)) return false;
          const std::string name = table.name;
          if (name == "accounts") report.accounts = rows;
          if (name == "nodes") report.nodes = rows;
          if (name == "versions") report.versions = rows;
        }
        // New accounts and nodes continue after the copied identifiers.
        return c.run("SELECT setval(pg_get_serial_sequence('accounts', 'id'), "
                     "(SELECT COALESCE(MAX(id), 0) + 1 FROM accounts), false)",
                     {}, e) &&
               c.run("SELECT setval(pg_get_serial_sequence('nodes', 'fid'), "
                     "(SELECT COALESCE(MAX(fid), 0) + 1 FROM nodes), false)",
                     {}, e);
      },
      err);
}

}  // namespace vxa
