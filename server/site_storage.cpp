/*
 * Opens a data folder's metadata, blobs and server key as one unit. open creates the folder, then
 * chooses SQLite or PostgreSQL by whether databaseUrl is empty; the chosen opener sets settings_
 * and the account, session, node and ticket stores. It then opens the blob store, loads or creates
 * the RSA key through settings_, and fills in missing content hashes, so open must succeed before
 * any accessor or sweep is used. sweep treats blobs as orphans only when the node store reports a
 * complete set of the blobs it references.
 */
#include "server/site_storage.h"

#include <filesystem>
#include <limits>
#include <thread>

#include "server/pg_account_store.h"
#include "server/pg_node_store.h"
#include "server/pg_session_store.h"
#include "server/pg_ticket_store.h"
#include "server/sqlite_account_store.h"
#include "server/sqlite_node_store.h"
#include "server/sqlite_session_store.h"
#include "server/ticket_book.h"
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
  // settings_ points into meta_, which this object owns, so the key is read from and written to
  // the same SQLite database.
  settings_ = &meta_;
  accounts_ = std::make_unique<SqliteAccountStore>(meta_, config_.passwordIterations,
                                                   config_.defaultQuota);
  sessions_ = std::make_unique<SqliteSessionStore>(meta_, config_.sessionSeconds);
  auto nodes = std::make_unique<SqliteNodeStore>(meta_, config_.lockSeconds, config_.groupCommits);
  // The raw pointer is taken before ownership moves into nodes_, and it stays valid for as long as
  // nodes_ holds the object.
  sqliteNodes_ = nodes.get();
  // One process serves a folder with SQLite metadata: its tickets stay in
  // its memory.
  tickets_ = std::make_unique<TicketBook>(config_.ticketSeconds);
  nodes_ = std::move(nodes);
  return true;
}

bool SiteStorage::openPostgres(std::string& err) {
  pg_ = std::make_unique<PgDatabase>();
  // One connection for each thread that may use one at a time: the workers,
  // the login threads and the main thread.
  const int loginThreads = config_.loginThreads > 0
                               ? config_.loginThreads
                               : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // hardware_concurrency may return 0, hence max(1u, …); a worker count of 0 or less counts as 1.
  // For example, 8 workers with loginThreads 0 on 4 cores gives 8 + 4 + 2 = 14 connections.
  const std::size_t connections =
      static_cast<std::size_t>(std::max(1, config_.workerThreads) + loginThreads + 2);
  if (!pg_->open(config_.databaseUrl, connections, err)) return false;
  settings_ = pg_.get();
  accounts_ = std::make_unique<PgAccountStore>(pg_->pool(), config_.passwordIterations,
                                               config_.defaultQuota);
  sessions_ = std::make_unique<PgSessionStore>(pg_->pool(), config_.sessionSeconds);
  nodes_ = std::make_unique<PgNodeStore>(pg_->pool(), config_.lockSeconds);
  tickets_ = std::make_unique<PgTicketStore>(pg_->pool(), config_.ticketSeconds);
  return true;
}

bool SiteStorage::open(const std::string& dataDir, std::string& err, const ServerKey* presetKey) {
  dataDir_ = dataDir;
  std::error_code ec;
  // The error_code overload reports failure instead of throwing, an existing folder is not an
  // error, and is_directory catches a path that exists as a regular file.
  std::filesystem::create_directories(dataDir, ec);
  if (ec || !std::filesystem::is_directory(dataDir, ec)) {
    err = "cannot create data folder " + dataDir + (ec ? ": " + ec.message() : "");
    return false;
  }
  const bool opened = config_.databaseUrl.empty() ? openSqlite(err) : openPostgres(err);
  if (!opened || !blobs_.open(dataDir, err)) return false;
  std::string stored;
  // A key is made only when none is stored yet; the freshly stored text then goes through
  // fromStorageText like a loaded one, so a preset key must also pass the 512-bit check.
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
    err = "the server key stored in " +
          (config_.databaseUrl.empty() ? dataDir : std::string("the database")) + " is damaged";
    return false;
  }
  // This needs blobs_ to be open, because each missing hash is computed from the blob file that
  // pathOf names.
  nodes_->fillMissingHashes([this](const std::string& blob) { return FileContentHash(blobs_.pathOf(blob)); });
  return true;
}

void SiteStorage::sweep() {
  std::unordered_set<std::string> known;
  // Unless every referenced blob is known, no blob counts as an orphan; the
  // temporary folders of ended processes still go.
  const bool complete = nodes_->allBlobs(known);
  blobs_.sweep(known, complete ? kOrphanBlobAge : std::numeric_limits<int64_t>::max());
}

}  // namespace vxa
