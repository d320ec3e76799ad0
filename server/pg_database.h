#pragma once
// The metadata in a PostgreSQL database that several server processes
// share: its connection pool, its tables, and the configuration values.
//
// open() creates the tables of a new database and brings an older one up to
// the schema this program uses, recorded in the table schema_version; the
// change runs under an advisory lock, so that processes starting together
// make it once.

#include <string>

#include "server/config_store.h"
#include "server/pg_pool.h"

namespace vxa {

class PgDatabase : public ConfigStore {
 public:
  // The schema version this program creates and works with.
  static constexpr int kSchemaVersion = 1;

  // poolSize: connections opened at most (one per worker thread is enough).
  bool open(const std::string& url, std::size_t poolSize, std::string& err);

  bool readConfig(const std::string& key, std::string& value) override;
  bool initConfig(const std::string& key, std::string& value, std::string& err) override;

  PgPool& pool() { return pool_; }

 private:
  bool upgrade(PgConnection& c, std::string& err);

  PgPool pool_;
};

// Whether text names a PostgreSQL database rather than a folder.
bool isPostgresUrl(const std::string& text);

}  // namespace vxa
