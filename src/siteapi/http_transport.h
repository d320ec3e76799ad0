#pragma once
// HttpTransport: a minimal HTTP/1.0 client that sends one POST per
// connection and reads one answer. The answer is accepted whenever it
// carries a "Content-length" header and at least that many body bytes
// arrive before the server closes the connection; the status line is never
// interpreted. Body bytes beyond the announced length are dropped.
//
// Every socket operation waits at most the time-out without progress
// (default 60 s); a server that never answers or never closes ends the call
// with an error. One object is used by one thread at a time.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "siteapi/body_sink.h"
#include "siteapi/body_source.h"
#include "siteapi/progress_function.h"

namespace vxa {

class HttpTransport {
 public:
  static constexpr int kFailureStatus = 8;
  // Largest answer that post() into memory accepts by default.
  static constexpr int64_t kDefaultMaxAnswerLength = int64_t{1} << 30;

  HttpTransport() = default;

  // Stores the host and resolves it at once (IPv4). A ":port" suffix sets
  // the port; without one the port becomes 80.
  void setHost(const std::string& host);
  void setPort(uint16_t port) { port_ = port; }
  uint16_t port() const { return port_; }
  const std::string& host() const { return host_; }
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  void setMaxAnswerLength(int64_t bytes) { maxAnswerLength_ = bytes; }

  // One exchange with the body in memory; the answer body, or nullopt with
  // status() 8 and errorText() set. Pieces of 0 or less count as 512.
  std::optional<std::string> post(const std::string& path, std::string_view body,
                                  const std::string& from,
                                  const ProgressFunction& sendProgress = nullptr,
                                  int sendPieceSize = 512,
                                  const ProgressFunction& receiveProgress = nullptr,
                                  int receivePieceSize = 512);
  // One exchange streaming the body from `body` and the answer into `sink`.
  bool post(const std::string& path, BodySource& body, const std::string& from,
            const ProgressFunction& sendProgress, int sendPieceSize, BodySink& sink,
            const ProgressFunction& receiveProgress, int receivePieceSize);

  // Text of the last failure; not cleared by a later success.
  const std::string& errorText() const { return errorText_; }
  int status() const { return status_; }
  // The "Content-length" of the last successful answer.
  int64_t receivedLength() const { return receivedLength_; }

 private:
  bool resolve();
  bool fail(std::string text);

  std::string host_;
  uint16_t port_ = 80;
  std::optional<in_addr> address_;
  std::chrono::milliseconds timeout_{60000};
  int64_t maxAnswerLength_ = kDefaultMaxAnswerLength;
  std::string errorText_;
  int status_ = 0;
  int64_t receivedLength_ = 0;
};

}  // namespace vxa
