#pragma once
// HTTP exchanges over a plain loopback socket, written the way the engine's
// transport writes them: "POST <path> HTTP/1.0", Content-Length, From and
// User-Agent, no Host; the answer is read until the server closes.

#include <string>

namespace vxa::test {

struct RawAnswer {
  bool ok = false;          // connected, sent, and the server closed in time
  std::string head;         // status line and headers
  std::string body;
  bool hasContentLength = false;  // a "Content-length" header in any letter case
  long long contentLength = -1;
};

// The head of a POST as the engine's transport writes it.
std::string requestHead(const std::string& path, std::size_t contentLength,
                        const std::string& extraHeaders = "");
// Sends head + body (extraHeaders are added to the standard ones) and reads
// until the server closes, for at most timeoutMs.
RawAnswer rawPost(int port, const std::string& path, const std::string& body,
                  const std::string& extraHeaders = "", int timeoutMs = 20000);
// The same from another loopback address (127.0.0.0/8) as the client's.
RawAnswer rawPostFrom(const std::string& source, int port, const std::string& path,
                      const std::string& body, int timeoutMs = 20000);
// Sends exactly bytes and reads the answer.
RawAnswer rawExchange(int port, const std::string& bytes, std::size_t sendLimit = std::string::npos,
                      int timeoutMs = 20000, const std::string& source = "");

// Connects to 127.0.0.1:port, from source when given; -1 on failure.
int connectLoopback(int port, const std::string& source = "");
// Reads until the peer closes or timeoutMs passes; false on time-out.
bool readUntilClosed(int fd, std::string& out, int timeoutMs);
RawAnswer splitAnswer(const std::string& all);

}  // namespace vxa::test
