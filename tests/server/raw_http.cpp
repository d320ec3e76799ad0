/*
 * Drives HTTP by hand against a local server over raw sockets. rawPost and rawPostFrom build a
 * head with requestHead, append the body and pass it to rawExchange. rawExchange connects with
 * connectLoopback, sends up to sendLimit bytes, reads with readUntilClosed until the peer closes
 * or time runs out, and splits what arrived with splitAnswer.
 */
#include "raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace vxa::test {

int connectLoopback(int port, const std::string& source) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Binding before connect makes the connection come from the given loopback address. Bad address
  // text or a failed bind closes the socket and returns -1.
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool readUntilClosed(int fd, std::string& out, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // One deadline covers the whole read, not each separate wait.
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A poll time-out or error just loops, and the deadline check above then ends the read.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return !out.empty();  // reset after a complete answer
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

RawAnswer splitAnswer(const std::string& all) {
  RawAnswer a;
  std::size_t end = all.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  // head keeps the CRLF that ends the last header line, and body starts after the blank line. With
  // no blank line, the head stays empty, and rawExchange then reports ok as false.
  a.head = all.substr(0, end + 2);
  a.body = all.substr(end + 4);
  std::string lower = a.head;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The search runs on a lower-cased copy and matches only after a CRLF, so the status line is
  // never taken. 17 is the length of "\r\ncontent-length:", and atoll skips leading blanks and
  // gives 0 for text that is not a number.
  std::size_t at = lower.find("\r\ncontent-length:");
  if (at != std::string::npos) {
    a.hasContentLength = true;
    a.contentLength = std::atoll(lower.c_str() + at + 17);
  }
  return a;
}

RawAnswer rawExchange(int port, const std::string& bytes, std::size_t sendLimit, int timeoutMs,
                      const std::string& source) {
  RawAnswer failed;
  int fd = connectLoopback(port, source);
  if (fd < 0) return failed;
  // A sendLimit below bytes.size() sends a truncated request. A send failure stops sending, but
  // the answer is still read.
  std::size_t toSend = std::min(sendLimit, bytes.size());
  std::size_t sent = 0;
  while (sent < toSend) {
    ssize_t n = ::send(fd, bytes.data() + sent, toSend - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string all;
  bool closed = readUntilClosed(fd, all, timeoutMs);
  ::close(fd);
  RawAnswer a = splitAnswer(all);
  // ok needs both a close within the time limit and a complete head.
  a.ok = closed && !a.head.empty();
  return a;
}

std::string requestHead(const std::string& path, std::size_t contentLength,
                        const std::string& extraHeaders) {
  // The head ends with a bare CRLF, so each header in extraHeaders must carry its own CRLF.
  return "POST " + path + " HTTP/1.0\r\nContent-Length: " + std::to_string(contentLength) +
         "\r\nFrom: \r\nUser-Agent: VXA/4.1 Tarvo_POSIX_C++_SDK/4.1\r\n" + extraHeaders + "\r\n";
}

RawAnswer rawPost(int port, const std::string& path, const std::string& body,
                  const std::string& extraHeaders, int timeoutMs) {
  return rawExchange(port, requestHead(path, body.size(), extraHeaders) + body, std::string::npos,
                     timeoutMs);
}

}  // namespace vxa::test

namespace vxa::test {

RawAnswer rawPostFrom(const std::string& source, int port, const std::string& path,
                      const std::string& body, int timeoutMs) {
  return rawExchange(port, requestHead(path, body.size()) + body, std::string::npos, timeoutMs,
                     source);
}

}  // namespace vxa::test
