/*
 * Supplies a PostgreSQL cluster for the tests and makes a throwaway database in it for each test.
 * pgClusterUrl reads the cluster URL from the file named by VXA_TEST_PG_URL_FILE when that
 * variable is set; otherwise it starts one cluster per process through the cluster script, caches
 * its URL and stops it at process exit. PgTestDatabase::create swaps the "vxa" database in that
 * URL for a random name and creates that database over a connection to the cluster. drop, which
 * the destructor also calls, removes the database by force.
 */
#include "pg_test_cluster.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "server/pg_connection.h"
#include "server/random_token.h"

namespace vxa::test {

namespace {

// A cluster this process started itself, stopped when the process ends.
struct OwnCluster {
  std::string dir;
  std::string url;
  ~OwnCluster() {
    if (!dir.empty()) {
      // The folder is quoted in single quotes for the shell, and the script's output is discarded.
      const std::string stop = std::string(VXA_PG_CLUSTER_SCRIPT) + " stop '" + dir + "' >/dev/null 2>&1";
      (void)std::system(stop.c_str());
    }
  }
};

// Strips trailing newlines and spaces, so script output can serve as a URL or as error text.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The function-local statics make the first caller start the cluster, while later callers get the
// cached URL. A failed start leaves url empty, so the next call tries again.
std::string startOwnCluster(std::string& err) {
  static OwnCluster own;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (!own.url.empty()) return own.url;
  // The process id in the folder name keeps concurrent test processes apart.
  const std::string dir = "/tmp/vxa-server-tests-pg-" + std::to_string(::getpid());
  const std::string start =
      std::string(VXA_PG_CLUSTER_SCRIPT) + " start '" + dir + "' 2>&1";
  FILE* out = ::popen(start.c_str(), "r");
  if (out == nullptr) {
    err = "cannot run " + std::string(VXA_PG_CLUSTER_SCRIPT);
    return "";
  }
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  const int status = ::pclose(out);
  // dir is set even when the script failed, so the destructor still runs the stop command.
  own.dir = dir;
  if (status != 0) {
    err = "no PostgreSQL cluster for the tests: " + trimmed(text);
    return "";
  }
  own.url = trimmed(text.substr(text.rfind("postgresql://") == std::string::npos ? 0 : text.rfind("postgresql://")));
  return own.url;
}

// The cluster URL with another database name in place of "vxa".
std::string withDatabase(const std::string& url, const std::string& name) {
  const std::size_t at = url.find("/vxa?");
  if (at == std::string::npos) return "";
  return url.substr(0, at) + "/" + name + url.substr(at + 4);
}

}  // namespace

std::string storeKindName(StoreKind kind) { return kind == StoreKind::kSqlite ? "Sqlite" : "Postgres"; }

std::string pgClusterUrl(std::string& err) {
  // A variable that is set but empty counts as unset.
  if (const char* file = std::getenv("VXA_TEST_PG_URL_FILE"); file != nullptr && *file != '\0') {
    std::ifstream in(file);
    std::string url;
    if (!std::getline(in, url) || url.empty()) {
      err = std::string("no PostgreSQL cluster for the tests: ") + file +
            " is missing (did the server_pg_cluster_start test fail?)";
      return "";
    }
    return url;
  }
  return startOwnCluster(err);
}

PgTestDatabase::~PgTestDatabase() { drop(); }

bool PgTestDatabase::create(std::string& err) {
  cluster_ = pgClusterUrl(err);
  if (cluster_.empty()) return false;
  name_ = "t_" + randomToken(12);
  // PostgreSQL folds unquoted identifiers to lower case, so lower-casing here keeps name_ equal to
  // the name actually created and later dropped.
  for (char& c : name_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  url_ = withDatabase(cluster_, name_);
  PgConnection c;
  if (url_.empty() || !c.open(cluster_, err) || !c.exec("CREATE DATABASE " + name_, err)) {
    // open and exec fill err themselves, so an empty err here means the URL substitution failed.
    if (err.empty()) err = "unexpected cluster URL " + cluster_;
    url_.clear();
    return false;
  }
  return true;
}

void PgTestDatabase::drop() {
  if (url_.empty()) return;
  PgConnection c;
  std::string err;
  // WITH (FORCE) ends connections still open on the database, and failures are ignored. Clearing
  // url_ makes a second drop, or the destructor, do nothing.
  if (c.open(cluster_, err)) c.exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)", err);
  url_.clear();
}

}  // namespace vxa::test
