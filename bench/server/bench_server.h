#pragma once
// A vxa-server listener serving a data folder of its own inside the bench
// process, with one account "bench" (password "pw", quota without practical
// limit). The folder is removed when the server goes.

#include <memory>
#include <string>
#include <thread>

#include "server/http_listener.h"
#include "server/server_config.h"
#include "server/site_service.h"
#include "server/site_storage.h"

namespace vxa::bench {

class BenchServer {
 public:
  // dir: a fresh folder for the data; config is copied.
  BenchServer(const std::string& dir, const ServerConfig& config);
  ~BenchServer();
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  // False (message on standard error) when the folder or port cannot be had.
  bool start();
  int port() const { return listener_ ? listener_->port() : 0; }
  SiteStorage& storage() { return *storage_; }
  const ServerConfig& config() const { return config_; }

 private:
  std::string dir_;
  ServerConfig config_;
  std::unique_ptr<SiteStorage> storage_;
  std::unique_ptr<SiteService> service_;
  std::unique_ptr<HttpListener> listener_;
  std::thread serving_;
};

// A fresh folder under $TMPDIR (or /tmp) named after what; empty on failure.
std::string freshBenchFolder(const std::string& what);

}  // namespace vxa::bench
