#pragma once
// One answer of the HTTP listener, and its head exactly as vxa-server has
// always written it: "HTTP/1.1 <status> <reason>", then "Connection: close",
// "Content-Length" and (when there is one) "Content-Type", then the body.
// The body is either held in memory or streamed from a source; a streamed
// body can ask to be told when the client took all of it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vxa {

struct StreamedBody {
  uint64_t size = 0;
  // Up to max bytes from offset into out (replacing its contents); false
  // when they cannot be read.
  std::function<bool(uint64_t offset, std::size_t max, std::string& out)> read;
  // Called once every byte was written and the client closed cleanly.
  std::function<void()> delivered;
};

struct HttpAnswer {
  int status = 200;
  std::string contentType;  // empty: no Content-Type header
  std::string body;
  std::optional<StreamedBody> stream;  // set: the body comes from here
  bool headOnly = false;               // the answer to a HEAD request

  uint64_t bodySize() const { return stream ? stream->size : body.size(); }
  std::string head() const;

  static HttpAnswer text(std::string body, const char* contentType = "text/plain");
  // The answer to a request that is not HTTP as this server reads it.
  static HttpAnswer badRequest();
};

// The interim answer to "Expect: 100-continue".
inline constexpr const char* kContinueAnswer = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace vxa
