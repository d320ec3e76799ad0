/*
 * Runs a vxa-server inside the bench process. start opens storage under dir/data, adds or updates
 * the bench account, and serves from its own thread on a loopback port chosen by the system. The
 * destructor stops the server, frees its parts in reverse order and deletes the folder.
 */
#include "bench_server.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vxa::bench {

BenchServer::BenchServer(const std::string& dir, const ServerConfig& config)
    : dir_(dir), config_(config) {}

bool BenchServer::start() {
  storage_ = std::make_unique<SiteStorage>(config_);
  std::string err;
  AccountChange change;
  change.password = "pw";
  change.quota = int64_t{1} << 50;
  bool created = false;
  if (!storage_->open(dir_ + "/data", err) ||
      !storage_->accounts().addOrUpdate("bench", change, systemClock(), created, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return false;
  }
  service_ = std::make_unique<SiteService>(*storage_, config_);
  listener_ = std::make_unique<HttpListener>(*service_);
  // Port 0 lets the system pick a free port, which port() reads back afterwards.
  if (!listener_->bind("127.0.0.1", 0, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return false;
  }
  serving_ = std::thread([this] { listener_->run(); });
  return true;
}

// The listener is stopped and its thread joined before the service and storage it uses are freed;
// the folder is then removed with errors ignored.
BenchServer::~BenchServer() {
  if (serving_.joinable()) {
    listener_->stop();
    serving_.join();
  }
  listener_.reset();
  service_.reset();
  storage_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string freshBenchFolder(const std::string& what) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxa-" + what + "-XXXXXX";
  // mkdtemp replaces the XXXXXX in place in dir's buffer, so the returned string holds the created
  // folder's name.
  if (!::mkdtemp(dir.data())) return {};
  return dir;
}

}  // namespace vxa::bench
