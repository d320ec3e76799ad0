#include "journal/sqlite_db.h"

namespace vxa {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
  if (db_ == nullptr || sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    failed_ = true;
    stmt_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

SqliteStatement& SqliteStatement::bind(int64_t value) {
  if (stmt_ == nullptr || sqlite3_bind_int64(stmt_, nextParam_++, value) != SQLITE_OK) failed_ = true;
  return *this;
}

SqliteStatement& SqliteStatement::bind(const std::string& value) {
  if (stmt_ == nullptr ||
      sqlite3_bind_text(stmt_, nextParam_++, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    failed_ = true;
  }
  return *this;
}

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

bool SqliteStatement::next() {
  if (failed_ || stmt_ == nullptr) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) failed_ = true;
  return false;
}

bool SqliteStatement::run() {
  while (next()) {
  }
  return !failed_;
}

int64_t SqliteStatement::integer(int column) const {
  return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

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
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

bool SqliteDb::open(const std::string& path, std::string& err, Durability durability) {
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
  begun_ = db_.exec("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
  if (begun_ && !done_) db_.exec("ROLLBACK");
}

bool SqliteTransaction::commit() {
  if (!begun_ || done_) return false;
  if (!db_.exec("COMMIT")) return false;
  done_ = true;
  return true;
}

}  // namespace vxa
