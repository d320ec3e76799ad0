#pragma once
// Everything a data folder holds, opened together: the metadata database
// (meta.sqlite3), the file contents (blobs/, tmp/) and the server's RSA key.
// The serving process and the administrative commands open the same folder,
// also at the same time.

#include <memory>
#include <string>

#include "server/account_store.h"
#include "server/blob_store.h"
#include "server/metadata_store.h"
#include "server/node_store.h"
#include "server/server_config.h"
#include "server/server_key.h"

namespace vxa {

class SiteStorage {
 public:
  explicit SiteStorage(const ServerConfig& config);

  // Creates the folder when missing. The RSA key is made on the first open
  // of a folder (presetKey, when given, is used instead of a fresh one) and
  // read back on every later open.
  bool open(const std::string& dataDir, std::string& err, const ServerKey* presetKey = nullptr);
  // Removes what an interrupted writer left behind (see BlobStore::sweep).
  void sweep();

  const std::string& dataDir() const { return dataDir_; }
  MetadataStore& meta() { return meta_; }
  AccountStore& accounts() { return accounts_; }
  NodeStore& nodes() { return nodes_; }
  BlobStore& blobs() { return blobs_; }
  const ServerKey& key() const { return key_; }

 private:
  std::string dataDir_;
  MetadataStore meta_;
  AccountStore accounts_;
  NodeStore nodes_;
  BlobStore blobs_;
  ServerKey key_;
};

}  // namespace vxa
