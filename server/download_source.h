#pragma once
// The download servlet for one request: the body is a request identifier
// from retrieveFile; the answer is the file version's bytes (scrambled with
// the retrieveFile call's password when that call was encrypted), or
// "EXCEPTION", a space and a message. When every byte has been handed out,
// the asking machine holds that version, which makes the file up to date
// for it.

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"
#include "server/rpc_call.h"

namespace vxa {

class DownloadSource {
 public:
  explicit DownloadSource(ServiceContext& ctx) : ctx_(ctx) {}

  // Takes the request identifier. False with err when it is unknown, used,
  // expired, or its file is gone.
  bool open(const std::string& requestId, std::string& err);
  uint64_t size() const { return size_; }
  // Up to max bytes from offset, scrambled as the call requires.
  bool read(uint64_t offset, std::size_t max, std::string& out);
  // Every byte reached the client: the machine now holds this version.
  void complete();

 private:
  ServiceContext& ctx_;
  DownloadTicket ticket_;
  UniqueFd fd_;
  uint64_t size_ = 0;
};

}  // namespace vxa
