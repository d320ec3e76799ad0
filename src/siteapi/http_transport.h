#pragma once
// HttpTransport: a minimal HTTP/1.0 client that sends one POST per
// connection and reads one answer. The answer is accepted whenever it
// carries a "Content-length" header and at least that many body bytes
// arrive before the server closes the connection; the status line is never
// interpreted. Body bytes beyond the announced length are dropped.
//
// The host text "https://host[:port]" makes the same exchange over TLS,
// with the server's certificate checked against the system's trust store
// (and the CA file, see TlsContext) and the host name.
//
// Time limits: every socket operation waits at most the time-out without
// progress (default 60 s), and each direction of the exchange keeps the
// pace of TransferLimits (sending: the request; receiving: the answer,
// counted from the end of sending), so a server that never answers, never
// closes or trickles bytes ends the call with an error. One object is used
// by one thread at a time.
//
// A server that refuses a request often answers and closes before it has
// read all of it. When sending fails, the transport still reads such an
// answer (for a short while); the call fails, and answeredEarly() tells the
// caller that the answer is in the sink.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "siteapi/body_sink.h"
#include "siteapi/body_source.h"
#include "siteapi/byte_stream.h"
#include "siteapi/progress_function.h"
#include "siteapi/transfer_pace.h"

namespace vxa {

class TlsContext;

// Reads one answer from stream: the head byte by byte up to the empty line
// (lines longer than 255 bytes are cut; a "Content-length" line in any
// letter case gives the body length), then the body into sink until the
// server closes, in receives of at most pieceSize (> 0) bytes, dropping
// bytes beyond the announced length. Every wait is bounded by perWait and
// pace; progress (when given) gets rising percentages and 100 at the end.
// Empty on success, with *length the announced length; else the error
// text. HttpTransport::post calls it once the request is sent; it is
// declared here so that it can be tested on its own.
std::string receiveAnswer(ByteStream& stream, TransferPace& pace, std::chrono::milliseconds perWait,
                          BodySink& sink, const ProgressFunction& progress, int pieceSize,
                          int64_t* length);

class HttpTransport {
 public:
  static constexpr int kFailureStatus = 8;
  // Largest answer that post() into memory accepts by default.
  static constexpr int64_t kDefaultMaxAnswerLength = int64_t{1} << 30;

  // Starts with the process's CA file (TlsContext::defaultCaFile()).
  HttpTransport();

  // Stores the host and resolves it at once (IPv4): "host[:port]" (port 80
  // by default) or "https://host[:port]" (TLS, port 443 by default).
  void setHost(const std::string& host);
  void setPort(uint16_t port) { port_ = port; }
  uint16_t port() const { return port_; }
  const std::string& host() const { return host_; }
  bool usesTls() const { return tls_; }
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  void setTransferLimits(const TransferLimits& limits) { limits_ = limits; }
  const TransferLimits& transferLimits() const { return limits_; }
  void setMaxAnswerLength(int64_t bytes) { maxAnswerLength_ = bytes; }
  // The extra CA file trusted for TLS; empty: the system's store alone.
  void setCaFile(const std::string& path);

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
  // True after a failed call whose request could not be sent whole but
  // whose complete answer arrived (in the sink; the post() into memory
  // keeps it in earlyAnswer()).
  bool answeredEarly() const { return answeredEarly_; }
  const std::optional<std::string>& earlyAnswer() const { return earlyAnswer_; }

 private:
  bool resolve();
  bool fail(std::string text);

  std::string host_;
  uint16_t port_ = 80;
  bool tls_ = false;
  std::optional<in_addr> address_;
  std::chrono::milliseconds timeout_{60000};
  TransferLimits limits_;
  int64_t maxAnswerLength_ = kDefaultMaxAnswerLength;
  std::string caFile_;
  std::shared_ptr<const TlsContext> tlsContext_;  // made at the first TLS exchange
  std::string errorText_;
  int status_ = 0;
  int64_t receivedLength_ = 0;
  bool answeredEarly_ = false;
  std::optional<std::string> earlyAnswer_;
};

}  // namespace vxa
