#pragma once
// The PostgreSQL cluster that the server tests run their PostgreSQL cases
// on, and a fresh database in it for each case.
//
// Under ctest the cluster is started once for the whole run (the fixture
// tests around pg_cluster.sh) and its URL read from the file that
// VXA_TEST_PG_URL_FILE names; a test binary run by hand starts its own
// cluster on first use and stops it when it ends. No cluster is a test
// failure, never a skip: CI installs PostgreSQL.

#include <ostream>
#include <string>

namespace vxa::test {

enum class StoreKind { kSqlite, kPostgres };
std::string storeKindName(StoreKind kind);
// How gtest shows the parameter of a case.
inline void PrintTo(StoreKind kind, std::ostream* os) { *os << storeKindName(kind); }

// The URL of the cluster's maintenance database; empty with err set when no
// cluster could be had.
std::string pgClusterUrl(std::string& err);

// A database of its own for one test, dropped when this goes.
class PgTestDatabase {
 public:
  PgTestDatabase() = default;
  ~PgTestDatabase();
  PgTestDatabase(const PgTestDatabase&) = delete;
  PgTestDatabase& operator=(const PgTestDatabase&) = delete;

  bool create(std::string& err);
  // Drops the database now (its connections must be closed).
  void drop();
  const std::string& url() const { return url_; }

 private:
  std::string cluster_;
  std::string name_;
  std::string url_;
};

}  // namespace vxa::test
