#pragma once
// The upload servlet for one request: the body is a 32-character upload
// ticket immediately followed by the file bytes (scrambled with the
// publishFile call's password when that call was encrypted). The bytes
// stream to a temporary file as they arrive; size limit and quota are
// checked from the announced length before any file byte is taken; the
// version is recorded only when every announced byte arrived.
// The answer is the file's FID in decimal, or "EXCEPTION", a space and a
// message.

#include <cstdint>
#include <memory>
#include <string>

#include "server/blob_store.h"
#include "server/rpc_call.h"
#include "server/scrambler.h"

namespace vxa {

class UploadReceiver {
 public:
  // contentLength: the request's announced body length.
  UploadReceiver(ServiceContext& ctx, uint64_t contentLength);

  // Takes the next piece of the body. False asks the caller to stop reading:
  // the upload was refused and the rest is too large to read and discard.
  bool feed(const char* data, std::size_t size);
  // The upload was refused: finish() gives the reason, and no more bytes
  // are stored.
  bool refused() const { return state_ == State::kRefused; }
  // Ends the request and gives the answer body.
  std::string finish();

 private:
  bool start();
  bool refuse(const std::string& message);
  // Writes the gathered bytes; false (message_ set) when the disk refuses.
  bool flush();

  enum class State { kTicket, kBody, kRefused };
  ServiceContext& ctx_;
  uint64_t contentLength_;
  uint64_t fileSize_ = 0;
  uint64_t received_ = 0;
  uint64_t discarded_ = 0;
  State state_ = State::kTicket;
  std::string ticketText_;
  UploadTicket ticket_;
  std::unique_ptr<BlobWriter> writer_;
  std::unique_ptr<Scrambler> scrambler_;
  std::string buffer_;
  std::string message_;
};

}  // namespace vxa
