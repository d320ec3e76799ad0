#pragma once
// Everything a server works on, opened together: the metadata (the SQLite
// database meta.sqlite3 in the data folder, or a PostgreSQL database shared
// by several server processes, with the sessions and tickets), the file contents (blobs/, tmp/ of the data
// folder, which those processes then share too) and the server's RSA key.
// The serving process and the administrative commands open the same folder,
// also at the same time.

#include <memory>
#include <string>

#include "server/account_store.h"
#include "server/blob_store.h"
#include "server/config_store.h"
#include "server/metadata_store.h"
#include "server/node_store.h"
#include "server/pg_database.h"
#include "server/server_config.h"
#include "server/server_key.h"
#include "server/session_store.h"
#include "server/ticket_store.h"

namespace vxa {

class SqliteNodeStore;

class SiteStorage {
 public:
  explicit SiteStorage(const ServerConfig& config);
  ~SiteStorage();

  // Creates the folder when missing. The RSA key is made on the first open
  // of a folder (presetKey, when given, is used instead of a fresh one) and
  // read back on every later open.
  bool open(const std::string& dataDir, std::string& err, const ServerKey* presetKey = nullptr);
  // Removes what an interrupted writer left behind (see BlobStore::sweep).
  void sweep();

  const std::string& dataDir() const { return dataDir_; }
  AccountStore& accounts() { return *accounts_; }
  SessionStore& sessions() { return *sessions_; }
  NodeStore& nodes() { return *nodes_; }
  TicketStore& tickets() { return *tickets_; }
  BlobStore& blobs() { return blobs_; }
  const ServerKey& key() const { return key_; }

  // The SQLite database and node store when the metadata is in the data
  // folder (measurements and tests look inside); meta() is not open and
  // sqliteNodes() is null otherwise.
  MetadataStore& meta() { return meta_; }
  SqliteNodeStore* sqliteNodes() { return sqliteNodes_; }

 private:
  bool openSqlite(std::string& err);
  bool openPostgres(std::string& err);

  const ServerConfig& config_;
  std::string dataDir_;
  MetadataStore meta_;
  std::unique_ptr<PgDatabase> pg_;
  ConfigStore* settings_ = nullptr;
  std::unique_ptr<AccountStore> accounts_;
  std::unique_ptr<SessionStore> sessions_;
  std::unique_ptr<NodeStore> nodes_;
  std::unique_ptr<TicketStore> tickets_;
  SqliteNodeStore* sqliteNodes_ = nullptr;
  BlobStore blobs_;
  ServerKey key_;
};

}  // namespace vxa
