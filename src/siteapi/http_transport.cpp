#include "siteapi/http_transport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/unique_fd.h"

namespace vxa {

namespace {

constexpr char kNoSuchHost[] = "ERROR, no such host";
constexpr char kNoSocket[] = "ERROR, Unable to obtain socket";
constexpr char kNoConnect[] = "ERROR, Unable to connect to server\n";
constexpr char kHeaderWrite[] = "ERROR writing header to socket";
constexpr char kHeaderTooLong[] = "ERROR request header too long";
constexpr char kHeaderInvalid[] = "ERROR invalid request header";
constexpr char kDataWrite[] = "ERROR writing data to socket";
constexpr char kDataRead[] = "ERROR reading the data to send";
constexpr char kIncomplete[] = "ERROR incomplete response from server.";
constexpr char kTimedOut[] = "ERROR, timed out waiting for server";

constexpr size_t kHeadBufferSize = 256;  // request head and each answer head line
constexpr size_t kSourceBlock = 64 * 1024;

using Millis = std::chrono::milliseconds;

// Waits until fd is ready for `events`: 1 ready, 0 time-out, -1 error.
int waitReady(int fd, short events, Millis timeout) {
  pollfd p{fd, events, 0};
  const int ms = static_cast<int>(std::min<Millis::rep>(timeout.count(), std::numeric_limits<int>::max()));
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r >= 0) return r > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

// One send on a non-blocking socket, waiting for room when needed. Returns
// the count sent, or -1 on error (*timedOut tells a time-out apart).
ssize_t sendSome(int fd, const char* data, size_t count, Millis timeout, bool* timedOut) {
  for (;;) {
    ssize_t r = ::send(fd, data, count, MSG_NOSIGNAL);
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    int w = waitReady(fd, POLLOUT, timeout);
    if (w == 0) *timedOut = true;
    if (w <= 0) return -1;
  }
}

bool sendAll(int fd, const char* data, size_t count, Millis timeout, bool* timedOut) {
  while (count > 0) {
    ssize_t r = sendSome(fd, data, count, timeout, timedOut);
    if (r <= 0) return false;
    data += r;
    count -= static_cast<size_t>(r);
  }
  return true;
}

// One recv, waiting for data when needed: the count, 0 when the server
// closed, -1 on error or time-out.
ssize_t recvSome(int fd, char* buf, size_t capacity, Millis timeout, bool* timedOut) {
  for (;;) {
    ssize_t r = ::recv(fd, buf, capacity, 0);
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    int w = waitReady(fd, POLLIN, timeout);
    if (w == 0) *timedOut = true;
    if (w <= 0) return -1;
  }
}

// atoi-like: optional sign, then digits; saturates instead of overflowing.
int64_t parseDecimal(const char* p) {
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    int digit = *p - '0';
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
      value = std::numeric_limits<int64_t>::max();
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// Looks at one answer head line (CR already dropped): a "Content-length"
// header, in any letter case, gives the body length.
void examineHeadLine(const std::string& line, std::optional<int64_t>* length) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  if (colon != 14 || ::strncasecmp(line.c_str(), "Content-length", 14) != 0) return;
  size_t v = colon + 1;
  while (v < line.size() && !std::isgraph(static_cast<unsigned char>(line[v]))) ++v;
  *length = parseDecimal(line.c_str() + v);
}

int percentOf(int64_t done, int64_t total) {
  if (total <= 0) return 100;
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

// Fills up to `count` bytes from the source; false on a read failure.
bool readFull(BodySource& body, char* buf, size_t count, size_t* got) {
  *got = 0;
  while (*got < count) {
    size_t n = 0;
    if (!body.read(buf + *got, count - *got, &n)) return false;
    if (n == 0) break;
    *got += n;
  }
  return true;
}

}  // namespace

void HttpTransport::setHost(const std::string& host) {
  host_ = host;
  port_ = 80;
  size_t colon = host.rfind(':');
  if (colon != std::string::npos && colon + 1 < host.size() && host.size() - colon - 1 <= 5 &&
      std::all_of(host.begin() + colon + 1, host.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    long port = std::strtol(host.c_str() + colon + 1, nullptr, 10);
    if (port > 0 && port <= 65535) {
      host_ = host.substr(0, colon);
      port_ = static_cast<uint16_t>(port);
    }
  }
  address_.reset();
  resolve();
}

bool HttpTransport::resolve() {
  if (host_.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host_.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
  address_ = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
  ::freeaddrinfo(result);
  return true;
}

bool HttpTransport::fail(std::string text) {
  errorText_ = std::move(text);
  status_ = kFailureStatus;
  return false;
}

std::optional<std::string> HttpTransport::post(const std::string& path, std::string_view body,
                                               const std::string& from,
                                               const ProgressFunction& sendProgress,
                                               int sendPieceSize,
                                               const ProgressFunction& receiveProgress,
                                               int receivePieceSize) {
  MemoryBodySource source(body);
  MemoryBodySink sink(maxAnswerLength_);
  if (!post(path, source, from, sendProgress, sendPieceSize, sink, receiveProgress,
            receivePieceSize))
    return std::nullopt;
  return std::move(sink.body());
}

bool HttpTransport::post(const std::string& path, BodySource& body, const std::string& from,
                         const ProgressFunction& sendProgress, int sendPieceSize,
                         BodySink& sink, const ProgressFunction& receiveProgress,
                         int receivePieceSize) {
  if (!address_ && !resolve()) return fail(kNoSuchHost);
  if (sendPieceSize <= 0) sendPieceSize = 512;
  if (receivePieceSize <= 0) receivePieceSize = 512;

  // The request head: a refused over-long head is better than a cut one
  // that never ends and leaves the server waiting.
  const int64_t bodyLength = body.size();
  char head[kHeadBufferSize];
  int headLength = std::snprintf(head, sizeof head,
                                 "POST %s HTTP/1.0\r\nContent-Length: %lld\r\nFrom: %s\r\n"
                                 "User-Agent: VXA/4.1 Tarvo_POSIX_C++_SDK/4.1\r\n\r\n",
                                 path.c_str(), static_cast<long long>(bodyLength), from.c_str());
  if (headLength < 0 || static_cast<size_t>(headLength) >= sizeof head) return fail(kHeaderTooLong);
  // A line break in the path or "From" text would forge further headers.
  if (path.find_first_of("\r\n") != std::string::npos ||
      from.find_first_of("\r\n") != std::string::npos)
    return fail(kHeaderInvalid);
  UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!sock) return fail(kNoSocket);
  const int fd = sock.get();

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  addr.sin_addr = *address_;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS || waitReady(fd, POLLOUT, timeout_) != 1) return fail(kNoConnect);
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0)
      return fail(kNoConnect);
  }

  bool timedOut = false;
  if (!sendAll(fd, head, static_cast<size_t>(headLength), timeout_, &timedOut))
    return fail(timedOut ? kTimedOut : kHeaderWrite);

  // The body, read from the source in large blocks and sent in pieces of
  // the send piece size when progress is reported.
  {
    std::vector<char> block(static_cast<size_t>(std::min<int64_t>(
        std::max<int64_t>(bodyLength, 1), std::max<int64_t>(kSourceBlock, sendPieceSize))));
    const size_t piece = sendProgress ? static_cast<size_t>(sendPieceSize) : block.size();
    int64_t sent = 0;
    int lastReported = 0;
    while (sent < bodyLength) {
      size_t want = static_cast<size_t>(std::min<int64_t>(block.size(), bodyLength - sent));
      size_t got = 0;
      if (!readFull(body, block.data(), want, &got) || got != want) return fail(kDataRead);
      size_t offset = 0;
      while (offset < got) {
        ssize_t r = sendSome(fd, block.data() + offset, std::min(piece, got - offset), timeout_,
                             &timedOut);
        if (r <= 0) return fail(timedOut ? kTimedOut : kDataWrite);
        offset += static_cast<size_t>(r);
        sent += r;
        if (sendProgress) {
          int percent = percentOf(sent, bodyLength);
          if (percent > lastReported) {
            lastReported = percent;
            sendProgress(percent);
          }
        }
      }
    }
  }

  // The answer head, one byte at a time up to the empty line.
  std::optional<int64_t> announced;
  {
    std::string line;
    bool lineCut = false;
    uint32_t lastFour = 0;
    for (;;) {
      char c;
      ssize_t r = recvSome(fd, &c, 1, timeout_, &timedOut);
      if (r <= 0) {
        if (timedOut) return fail(kTimedOut);
        break;
      }
      lastFour = (lastFour << 8) | static_cast<unsigned char>(c);
      if (c == '\n') {
        if (!lineCut && !line.empty()) line.pop_back();
        examineHeadLine(line, &announced);
        line.clear();
        lineCut = false;
      } else if (line.size() < kHeadBufferSize - 1) {
        line.push_back(c);
      } else {
        lineCut = true;  // longer lines are cut at the buffer size
      }
      if (lastFour == 0x0D0A0D0A) break;
    }
  }
  if (!announced || *announced < 0) return fail(kIncomplete);
  const int64_t length = *announced;
  if (!sink.begin(length)) return fail(sink.failureText());

  // The body, until the server closes; bytes beyond the announced length
  // are read and dropped.
  std::vector<char> buffer(static_cast<size_t>(receivePieceSize));
  int64_t kept = 0;
  int lastReported = 0;
  int lastComputed = -1;
  for (;;) {
    ssize_t r = recvSome(fd, buffer.data(), buffer.size(), timeout_, &timedOut);
    if (r <= 0) {
      if (timedOut) return fail(kTimedOut);
      break;
    }
    size_t keep = static_cast<size_t>(std::min<int64_t>(r, length - kept));
    if (keep > 0 && !sink.write(buffer.data(), keep)) return fail(sink.failureText());
    kept += static_cast<int64_t>(keep);
    if (receiveProgress) {
      lastComputed = percentOf(kept, length);
      if (lastComputed > lastReported) {
        lastReported = lastComputed;
        receiveProgress(lastComputed);
      }
    }
  }
  if (receiveProgress && lastComputed != 100) receiveProgress(100);
  if (kept < length) return fail(kIncomplete);
  receivedLength_ = length;
  return true;
}

}  // namespace vxa
