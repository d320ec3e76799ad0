#pragma once
// Thin RAII layer over one SQLite connection: prepared statements with
// positional binding, and transactions that roll back unless committed.
// Errors are reported through return values; nothing here throws.

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace vxa {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Binds the next parameter (1, 2, ... in call order).
  SqliteStatement& bind(int64_t value);
  SqliteStatement& bind(const std::string& value);
  SqliteStatement& bindBlob(const std::string& bytes);
  SqliteStatement& bindNull();
  template <typename... Args>
  SqliteStatement& bindAll(const Args&... args) {
    (bind(args), ...);
    return *this;
  }

  // Steps once; true while a row is ready. An error ends the rows and
  // sets failed().
  bool next();
  // Steps to the end; true when the statement completed without error.
  bool run();

  int64_t integer(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

  bool failed() const { return failed_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int nextParam_ = 1;
  bool failed_ = false;
};

class SqliteDb {
 public:
  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Full: every commit is synced to disk before it returns (it survives a
  // power loss). Normal: a commit survives a killed process; a power loss
  // may take the last ones back, never leaving the file inconsistent.
  enum class Durability { Full, Normal };

  // Opens (creating) the database file in WAL mode, with foreign keys on.
  bool open(const std::string& path, std::string& err, Durability durability = Durability::Full);
  // Runs one or more statements without results.
  bool exec(const std::string& sql, std::string* err = nullptr);
  SqliteStatement prepare(const char* sql) { return SqliteStatement(db_, sql); }
  int64_t lastInsertId() const;
  int changes() const;
  std::string lastError() const;
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE on construction (so two writers never deadlock on a lock
// upgrade); ROLLBACK on destruction unless commit() succeeded.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDb& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  bool begun() const { return begun_; }
  bool commit();

 private:
  SqliteDb& db_;
  bool begun_ = false;
  bool done_ = false;
};

}  // namespace vxa
