#include "server/site_storage.h"

#include <filesystem>

#include "server/sqlite_account_store.h"
#include "server/sqlite_node_store.h"
#include "server/sqlite_session_store.h"
#include "siteapi/content_hash.h"

namespace vxa {

namespace {
const char kKeyConfig[] = "rsa_private_key";
constexpr int64_t kOrphanBlobAge = 600;
}  // namespace

SiteStorage::SiteStorage(const ServerConfig& config) : config_(config) {}

SiteStorage::~SiteStorage() = default;

bool SiteStorage::openSqlite(std::string& err) {
  if (!meta_.open(dataDir_ + "/meta.sqlite3", err)) return false;
  settings_ = &meta_;
  accounts_ = std::make_unique<SqliteAccountStore>(meta_, config_.passwordIterations,
                                                   config_.defaultQuota);
  sessions_ = std::make_unique<SqliteSessionStore>(meta_, config_.sessionSeconds);
  auto nodes = std::make_unique<SqliteNodeStore>(meta_, config_.lockSeconds, config_.groupCommits);
  sqliteNodes_ = nodes.get();
  nodes_ = std::move(nodes);
  return true;
}

bool SiteStorage::open(const std::string& dataDir, std::string& err, const ServerKey* presetKey) {
  dataDir_ = dataDir;
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec || !std::filesystem::is_directory(dataDir, ec)) {
    err = "cannot create data folder " + dataDir + (ec ? ": " + ec.message() : "");
    return false;
  }
  if (!openSqlite(err) || !blobs_.open(dataDir, err)) return false;
  std::string stored;
  if (!settings_->readConfig(kKeyConfig, stored)) {
    ServerKey fresh;
    if (presetKey != nullptr) {
      fresh = *presetKey;
    } else {
      fresh.generate();
    }
    stored = fresh.toStorageText();
    if (!settings_->initConfig(kKeyConfig, stored, err)) return false;
  }
  if (!key_.fromStorageText(stored)) {
    err = "the server key stored in " + dataDir + " is damaged";
    return false;
  }
  nodes_->fillMissingHashes([this](const std::string& blob) { return FileContentHash(blobs_.pathOf(blob)); });
  return true;
}

void SiteStorage::sweep() { blobs_.sweep(nodes_->allBlobs(), kOrphanBlobAge); }

}  // namespace vxa
