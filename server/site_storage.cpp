#include "server/site_storage.h"

#include <filesystem>

#include "siteapi/content_hash.h"

namespace vxa {

namespace {
const char kKeyConfig[] = "rsa_private_key";
constexpr int64_t kOrphanBlobAge = 600;
}  // namespace

SiteStorage::SiteStorage(const ServerConfig& config)
    : accounts_(meta_, config.sessionSeconds, config.passwordIterations, config.defaultQuota),
      nodes_(meta_, config.lockSeconds, config.groupCommits) {}

bool SiteStorage::open(const std::string& dataDir, std::string& err, const ServerKey* presetKey) {
  dataDir_ = dataDir;
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (ec || !std::filesystem::is_directory(dataDir, ec)) {
    err = "cannot create data folder " + dataDir + (ec ? ": " + ec.message() : "");
    return false;
  }
  if (!meta_.open(dataDir + "/meta.sqlite3", err) || !blobs_.open(dataDir, err)) return false;
  std::string stored;
  if (!meta_.readConfig(kKeyConfig, stored)) {
    ServerKey fresh;
    if (presetKey != nullptr) {
      fresh = *presetKey;
    } else {
      fresh.generate();
    }
    stored = fresh.toStorageText();
    if (!meta_.initConfig(kKeyConfig, stored, err)) return false;
  }
  if (!key_.fromStorageText(stored)) {
    err = "the server key stored in " + dataDir + " is damaged";
    return false;
  }
  nodes_.fillMissingHashes([this](const std::string& blob) { return FileContentHash(blobs_.pathOf(blob)); });
  return true;
}

void SiteStorage::sweep() { blobs_.sweep(nodes_.allBlobs(), kOrphanBlobAge); }

}  // namespace vxa
