#pragma once
// Thin RAII layer over one SQLite connection: prepared statements with
// positional binding, and transactions that roll back unless committed.
// Errors are reported through return values; nothing here throws.
//
// SqliteDb::prepare() hands out statements from a cache of the connection:
// a statement is compiled once per SQL text and connection, and when the
// SqliteStatement ends it is reset (which ends any read it had begun) and
// its bindings cleared, ready for the next prepare() of the same text.
// Statements never outlive their SqliteDb.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vxa {

class SqliteDb;

class SqliteStatement {
 public:
  // A statement of its own, compiled now and finalized at the end.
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
  friend class SqliteDb;
  // A statement from owner's cache, handed back there at the end.
  SqliteStatement(SqliteDb& owner, std::string sql);

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  SqliteDb* cache_ = nullptr;  // set: stmt_ goes back to this cache
  std::string sql_;            // the cache key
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
  // One statement, from the connection's cache (see above). Safe to call
  // from several threads; the statement itself belongs to one.
  SqliteStatement prepare(const char* sql) { return SqliteStatement(*this, sql); }
  SqliteStatement prepare(const std::string& sql) { return SqliteStatement(*this, sql); }
  int64_t lastInsertId() const;
  // True while a transaction is open (SQLite may end one on its own after
  // some errors, such as a full disk).
  bool inTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }
  int changes() const;
  std::string lastError() const;
  sqlite3* handle() const { return db_; }

 private:
  friend class SqliteStatement;
  // Idle statements kept per SQL text: enough for the same text in use at
  // a few places at once; texts beyond the limit are not cached.
  static constexpr std::size_t kIdlePerText = 4;
  static constexpr std::size_t kCachedTexts = 256;

  // A compiled statement for sql: an idle one, or a new one (null on error).
  sqlite3_stmt* takeStatement(const std::string& sql);
  void giveBack(std::string sql, sqlite3_stmt* stmt);

  sqlite3* db_ = nullptr;
  std::mutex cacheMutex_;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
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
