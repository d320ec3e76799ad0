#pragma once
// The SQLite metadata of one data folder: accounts (with the space their
// kept versions take, a running total that triggers keep), machines,
// sessions, the node tree, file versions, which version each machine holds,
// and small configuration values such as the server's RSA key. One connection is
// shared by the whole process and guarded by one mutex; the SQLite stores
// take that mutex for each of their operations, and each change is one
// transaction.

#include <mutex>
#include <string>

#include "journal/sqlite_db.h"
#include "server/config_store.h"

namespace vxa {

class MetadataStore : public ConfigStore {
 public:
  // Opens (creating) the database file and its tables, and brings a data
  // folder made by an earlier version up to date.
  bool open(const std::string& path, std::string& err);

  bool readConfig(const std::string& key, std::string& value) override;
  bool initConfig(const std::string& key, std::string& value, std::string& err) override;

  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
  // Callers hold lock() while using the connection.
  SqliteDb& db() { return db_; }

 private:
  // Adds the accounts' used space with its triggers, computed from the
  // versions once, where the folder does not have it yet.
  bool keepUsageTotals(std::string& err);

  std::mutex mutex_;
  SqliteDb db_;
};

}  // namespace vxa
