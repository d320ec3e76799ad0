#pragma once
// Copies the metadata of a data folder's SQLite database into an empty
// PostgreSQL database: configuration (the server's RSA key), accounts with
// their password hashes, machines, sessions, the node tree, versions and
// held versions, with their identifiers, so that FIDs and sessions stay as
// clients know them. The file contents stay where they are: the servers on
// PostgreSQL are started with the same data folder, and every version row
// names the same blob file. Everything is copied in one transaction.

#include <cstdint>
#include <string>

namespace vxa {

struct MigrationReport {
  int64_t accounts = 0;
  int64_t nodes = 0;
  int64_t versions = 0;
};

class StoreMigration {
 public:
  // dataDir's database must not be served meanwhile (the caller holds its
  // serve lock); url's database must hold no account yet.
  bool run(const std::string& dataDir, const std::string& url, MigrationReport& report,
           std::string& err);
};

}  // namespace vxa
