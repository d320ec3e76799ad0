#pragma once
// The site API service without its HTTP listener: the RPC and key servlets,
// and the upload and download servlets' per-request objects, over one open
// data folder. Safe for use from many threads at once.

#include <memory>
#include <string>

#include "server/download_source.h"
#include "server/rpc_dispatcher.h"
#include "server/upload_receiver.h"

namespace vxa {

class SiteService {
 public:
  SiteService(SiteStorage& storage, const ServerConfig& config, Clock clock = systemClock);

  // The answer to an RPC request body from a client address (see
  // RpcAnswer); no address for calls made inside this process.
  RpcAnswer rpc(const std::string& body, const std::string& address = std::string()) {
    return dispatcher_.answer(body, address);
  }
  // The same with the whole answer body.
  std::string handleRpc(const std::string& body) { return dispatcher_.handleRpc(body); }
  std::string handleKeyRequest(const std::string& body) {
    return dispatcher_.handleKeyRequest(body);
  }
  std::unique_ptr<UploadReceiver> newUpload(uint64_t contentLength) {
    return std::make_unique<UploadReceiver>(ctx_, contentLength);
  }
  std::unique_ptr<DownloadSource> newDownload() { return std::make_unique<DownloadSource>(ctx_); }

  const ServerConfig& config() const { return config_; }
  TicketStore& tickets() { return ctx_.tickets; }

 private:
  const ServerConfig& config_;
  LoginThrottle throttle_;
  ServiceContext ctx_;
  RpcDispatcher dispatcher_;
};

}  // namespace vxa
