/*
 * Wraps the SQLite C API with statements of two kinds. A statement built from a raw handle is
 * finalized in its destructor. One from SqliteDb::prepare comes from the connection's idle_ cache,
 * guarded by cacheMutex_, and goes back through giveBack when it ends. Each bind takes the next
 * parameter number. Any failing call sets failed_, after which next() does nothing, so a chain of
 * binds followed by run() reports its first error through run()'s result. SqliteTransaction runs
 * BEGIN IMMEDIATE, COMMIT and ROLLBACK through cached statements.
 */
#include "journal/sqlite_db.h"

namespace vxa {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
  // Clearing stmt_ on failure means later binds only set failed_ and the destructor finalizes
  // nothing.
  if (db_ == nullptr || sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    failed_ = true;
    stmt_ = nullptr;
  }
}

SqliteStatement::SqliteStatement(SqliteDb& owner, std::string sql)
    : db_(owner.db_), cache_(&owner), sql_(std::move(sql)) {
  // A null result (no connection, or SQL that does not compile) marks the statement failed from
  // the start.
  stmt_ = owner.takeStatement(sql_);
  failed_ = stmt_ == nullptr;
}

SqliteStatement::~SqliteStatement() {
  if (stmt_ == nullptr) return;
  // A cached statement is handed back rather than finalized, so its compiled form is reused; sql_
  // can be moved out because this object is ending.
  if (cache_ != nullptr) {
    cache_->giveBack(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

SqliteStatement& SqliteStatement::bind(int64_t value) {
  // nextParam_ advances even when a bind fails, so the later values keep their positions:
  // bindAll(a, b) puts a at 1 and b at 2.
  if (stmt_ == nullptr || sqlite3_bind_int64(stmt_, nextParam_++, value) != SQLITE_OK) failed_ = true;
  return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so value may be destroyed right after the call.
SqliteStatement& SqliteStatement::bind(const std::string& value) {
  if (stmt_ == nullptr ||
      sqlite3_bind_text(stmt_, nextParam_++, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    failed_ = true;
  }
  return *this;
}

// Bound as a BLOB, the bytes are stored and compared just as they are, whatever encoding they
// hold.
SqliteStatement& SqliteStatement::bindBlob(const std::string& bytes) {
  if (stmt_ == nullptr ||
      sqlite3_bind_blob(stmt_, nextParam_++, bytes.data(), static_cast<int>(bytes.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    failed_ = true;
  }
  return *this;
}

SqliteStatement& SqliteStatement::bindNull() {
  if (stmt_ == nullptr || sqlite3_bind_null(stmt_, nextParam_++) != SQLITE_OK) failed_ = true;
  return *this;
}

// Once failed_ is set, nothing is stepped again; any step result other than ROW or DONE counts as
// an error.
bool SqliteStatement::next() {
  if (failed_ || stmt_ == nullptr) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) failed_ = true;
  return false;
}

// Steps to the end, discarding rows; for a statement without results, this is a single step to
// DONE.
bool SqliteStatement::run() {
  while (next()) {
  }
  return !failed_;
}

int64_t SqliteStatement::integer(int column) const {
  return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

// The column is read as a blob, so text and blob columns both come back raw, embedded NULs
// included; the blob is fetched before its byte count, as SQLite requires. NULL or empty gives "".
std::string SqliteStatement::text(int column) const {
  if (stmt_ == nullptr) return {};
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

bool SqliteStatement::isNull(int column) const {
  return stmt_ == nullptr || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

SqliteDb::~SqliteDb() {
  // Idle statements are finalized first; sqlite3_close_v2 would otherwise defer the close while
  // they remain.
  for (auto& [sql, statements] : idle_) {
    for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
  }
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

sqlite3_stmt* SqliteDb::takeStatement(const std::string& sql) {
  {
    // The lock covers only the map lookup, so compiling a new statement does not hold up other
    // threads.
    std::lock_guard<std::mutex> guard(cacheMutex_);
    auto it = idle_.find(sql);
    if (it != idle_.end() && !it->second.empty()) {
      sqlite3_stmt* stmt = it->second.back();
      it->second.pop_back();
      return stmt;
    }
  }
  sqlite3_stmt* stmt = nullptr;
  // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused many times.
  if (db_ == nullptr || sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                           SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

void SqliteDb::giveBack(std::string sql, sqlite3_stmt* stmt) {
  // Reset ends the statement's read (or write) of the database at once,
  // even when its rows were not all read.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  {
    std::lock_guard<std::mutex> guard(cacheMutex_);
    auto it = idle_.find(sql);
    // A new text is admitted only while fewer than kCachedTexts are cached, and a text keeps at
    // most kIdlePerText idle statements. For example, a statement handed back while 4 of its text
    // are already idle is finalized.
    if (it == idle_.end() && idle_.size() < kCachedTexts) {
      it = idle_.emplace(std::move(sql), std::vector<sqlite3_stmt*>()).first;
    }
    if (it != idle_.end() && it->second.size() < kIdlePerText) {
      it->second.push_back(stmt);
      return;
    }
  }
  sqlite3_finalize(stmt);
}

bool SqliteDb::open(const std::string& path, std::string& err, Durability durability) {
  // SQLITE_OPEN_FULLMUTEX serializes every use of the connection, so several threads may share it.
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    err = "cannot open database " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    return false;
  }
  // Another process (an administrative command next to a running server)
  // may hold the write lock for a moment.
  sqlite3_busy_timeout(db_, 15000);
  std::string why;
  // In WAL mode, FULL syncs on every commit, while NORMAL syncs only at checkpoints.
  const std::string sync = durability == Durability::Full ? "FULL" : "NORMAL";
  if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=" + sync + "; PRAGMA foreign_keys=ON;", &why)) {
    err = "cannot set up database " + path + ": " + why;
    return false;
  }
  return true;
}

bool SqliteDb::exec(const std::string& sql, std::string* err) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    // sqlite3_exec's own message is preferred and freed; the generic text for the code is used
    // when none was given.
    if (err) *err = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return false;
  }
  return true;
}

int64_t SqliteDb::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int SqliteDb::changes() const { return sqlite3_changes(db_); }

std::string SqliteDb::lastError() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

SqliteTransaction::SqliteTransaction(SqliteDb& db) : db_(db) {
  // begun_ stays false if BEGIN fails (for example, when the busy timeout runs out); commit() then
  // returns false and the destructor rolls nothing back.
  begun_ = db_.prepare("BEGIN IMMEDIATE").run();
}

SqliteTransaction::~SqliteTransaction() {
  if (begun_ && !done_) db_.prepare("ROLLBACK").run();
}

bool SqliteTransaction::commit() {
  if (!begun_ || done_) return false;
  // A failed COMMIT leaves done_ false, so the destructor still rolls back.
  if (!db_.prepare("COMMIT").run()) return false;
  done_ = true;
  return true;
}

}  // namespace vxa
