// The tables of a PostgreSQL database are made by the first server that
// opens it and recorded with their schema version; servers starting
// together make them once, and a database made by a newer program is
// refused rather than misread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pg_test_cluster.h"
#include "server/pg_connection.h"
#include "server/pg_database.h"
#include "server/site_storage.h"
#include "support/test_files.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

int64_t schemaVersion(const std::string& url) {
  PgConnection c;
  PgResult rows;
  std::string err;
  if (!c.open(url, err) || !c.run("SELECT version FROM schema_version", {}, rows, err) ||
      rows.rows() != 1) {
    ADD_FAILURE() << err;
    return -1;
  }
  return rows.integer(0, 0);
}

TEST(PgSchema, MadeOnceByServersStartingTogetherAndANewerOneIsRefused) {
  PgTestDatabase db;
  std::string err;
  ASSERT_TRUE(db.create(err)) << err;
  TempDir dir;
  ServerConfig config;
  config.databaseUrl = db.url();
  // Four servers open the empty database at once: all succeed, with one
  // key among them.
  std::vector<std::unique_ptr<SiteStorage>> storages;
  for (int i = 0; i < 4; ++i) storages.push_back(std::make_unique<SiteStorage>(config));
  std::vector<std::string> errors(storages.size());
  std::vector<int> opened(storages.size(), 0);
  std::vector<std::thread> starts;
  for (std::size_t i = 0; i < storages.size(); ++i) {
    starts.emplace_back([&, i] { opened[i] = storages[i]->open(dir.path(), errors[i]); });
  }
  for (std::thread& t : starts) t.join();
  for (std::size_t i = 0; i < storages.size(); ++i) {
    ASSERT_TRUE(opened[i]) << errors[i];
    EXPECT_EQ(storages[i]->key().publicText(), storages[0]->key().publicText());
  }
  storages.clear();
  EXPECT_EQ(schemaVersion(db.url()), PgDatabase::kSchemaVersion);

  // A later open changes nothing; a newer schema is refused.
  {
    SiteStorage again(config);
    ASSERT_TRUE(again.open(dir.path(), err)) << err;
  }
  EXPECT_EQ(schemaVersion(db.url()), PgDatabase::kSchemaVersion);
  {
    PgConnection c;
    ASSERT_TRUE(c.open(db.url(), err) && c.exec("UPDATE schema_version SET version = 99", err)) << err;
  }
  SiteStorage newer(config);
  EXPECT_FALSE(newer.open(dir.path(), err));
  EXPECT_THAT(err, HasSubstr("schema version 99, newer than this program's 1"));
}

}  // namespace
}  // namespace vxa::test
