#include "siteapi/http_transport.h"

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "siteapi/server_url.h"
#include "siteapi/socket_stream.h"
#include "siteapi/tls_context.h"
#include "siteapi/tls_stream.h"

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
constexpr char kSendTooSlow[] =
    "ERROR, server too slow: the request could not be sent in the time allowed";
constexpr char kAnswerTooSlow[] =
    "ERROR, server too slow: the answer did not arrive in the time allowed";

constexpr size_t kHeadBufferSize = 256;  // request head and each answer head line
constexpr size_t kSourceBlock = 64 * 1024;
// Answer head bytes that earn time; a longer head must come within the
// allowance that these give.
constexpr int64_t kHeadCredit = 8 * 1024;
// How long the answer of a server that stopped taking the request may take.
constexpr std::chrono::milliseconds kEarlyAnswerWait{10000};

using Millis = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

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

// Sends all of data, crediting the pace; the status of the first failure.
IoStatus sendAll(ByteStream& stream, const char* data, size_t count, TransferPace& pace,
                 Millis perWait) {
  while (count > 0) {
    size_t sent = 0;
    IoStatus s = stream.send(data, count, &sent, WaitLimit{perWait, pace.due()});
    if (s != IoStatus::Done) return s;
    pace.credit(static_cast<int64_t>(sent));
    data += sent;
    count -= sent;
  }
  return IoStatus::Done;
}

}  // namespace

std::string receiveAnswer(ByteStream& stream, TransferPace& pace, Millis perWait, BodySink& sink,
                          const ProgressFunction& progress, int pieceSize, int64_t* length) {
  auto limit = [&] { return WaitLimit{perWait, pace.due()}; };

  // The head, one byte at a time up to the empty line.
  std::optional<int64_t> announced;
  {
    std::string line;
    bool lineCut = false;
    uint32_t lastFour = 0;
    int64_t headBytes = 0;
    for (;;) {
      char c;
      size_t got = 0;
      IoStatus s = stream.receive(&c, 1, &got, limit());
      if (s == IoStatus::TimedOut) return kTimedOut;
      if (s == IoStatus::DeadlinePassed) return kAnswerTooSlow;
      if (s != IoStatus::Done) break;
      if (headBytes++ < kHeadCredit) pace.credit(1);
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
  if (!announced || *announced < 0) return kIncomplete;
  *length = *announced;
  if (!sink.begin(*length)) return sink.failureText();

  // The body, until the server closes; bytes beyond the announced length
  // are read and dropped, and earn no time.
  std::vector<char> buffer(static_cast<size_t>(pieceSize));
  int64_t kept = 0;
  int lastReported = 0;
  int lastComputed = -1;
  for (;;) {
    size_t got = 0;
    IoStatus s = stream.receive(buffer.data(), buffer.size(), &got, limit());
    if (s == IoStatus::TimedOut) return kTimedOut;
    if (s == IoStatus::DeadlinePassed) return kAnswerTooSlow;
    if (s != IoStatus::Done) break;
    size_t keep = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(got), *length - kept));
    if (keep > 0 && !sink.write(buffer.data(), keep)) return sink.failureText();
    kept += static_cast<int64_t>(keep);
    pace.credit(static_cast<int64_t>(keep));
    if (progress) {
      lastComputed = percentOf(kept, *length);
      if (lastComputed > lastReported) {
        lastReported = lastComputed;
        progress(lastComputed);
      }
    }
  }
  if (progress && lastComputed != 100) progress(100);
  if (kept < *length) return kIncomplete;
  return {};
}

HttpTransport::HttpTransport() : caFile_(TlsContext::defaultCaFile()) {}

void HttpTransport::setHost(const std::string& host) {
  ServerUrl url = parseServerUrl(host);
  host_ = std::move(url.host);
  port_ = url.port;
  tls_ = url.tls;
  address_.reset();
  resolve();
}

void HttpTransport::setCaFile(const std::string& path) {
  if (path != caFile_) tlsContext_.reset();
  caFile_ = path;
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
            receivePieceSize)) {
    if (answeredEarly_) earlyAnswer_ = std::move(sink.body());
    return std::nullopt;
  }
  return std::move(sink.body());
}

bool HttpTransport::post(const std::string& path, BodySource& body, const std::string& from,
                         const ProgressFunction& sendProgress, int sendPieceSize,
                         BodySink& sink, const ProgressFunction& receiveProgress,
                         int receivePieceSize) {
  answeredEarly_ = false;
  earlyAnswer_.reset();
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

  // A CA file that cannot be read ends the call before any connection.
  if (tls_ && !tlsContext_) {
    std::string err;
    std::optional<TlsContext> context = TlsContext::create(caFile_, &err);
    if (!context) return fail(err);
    tlsContext_ = std::make_shared<const TlsContext>(std::move(*context));
  }

  // Connecting and the TLS handshake count against the sending pace.
  TransferPace sendPace(limits_, Clock::now());
  SocketStream socket;
  switch (socket.connect(*address_, port_, WaitLimit{timeout_, sendPace.due()})) {
    case SocketStream::ConnectResult::NoSocket:
      return fail(kNoSocket);
    case SocketStream::ConnectResult::Unreachable:
      return fail(kNoConnect);
    case SocketStream::ConnectResult::Connected:
      break;
  }
  std::optional<TlsStream> tls;
  if (tls_) {
    tls.emplace(*tlsContext_, socket);
    IoStatus s = tls->handshake(host_, WaitLimit{timeout_, sendPace.due()});
    if (s == IoStatus::TimedOut) return fail(kTimedOut);
    if (s == IoStatus::DeadlinePassed) return fail(kSendTooSlow);
    if (s != IoStatus::Done) return fail(tls->failureText());
  }
  ByteStream& stream = tls ? static_cast<ByteStream&>(*tls) : socket;

  // When sending breaks, the server may have answered before it closed
  // (a refusal); that answer is read within a short bound.
  auto sendingFailed = [&](IoStatus s, const char* writeError) {
    if (s == IoStatus::TimedOut) return fail(kTimedOut);
    if (s == IoStatus::DeadlinePassed) return fail(kSendTooSlow);
    TransferPace answerPace(TransferLimits{limits_.minBytesPerSecond, kEarlyAnswerWait},
                            Clock::now());
    int64_t length = 0;
    answeredEarly_ = receiveAnswer(stream, answerPace, std::min(timeout_, kEarlyAnswerWait), sink,
                                   nullptr, receivePieceSize, &length)
                         .empty();
    return fail(writeError);
  };

  IoStatus s = sendAll(stream, head, static_cast<size_t>(headLength), sendPace, timeout_);
  if (s != IoStatus::Done) return sendingFailed(s, kHeaderWrite);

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
        size_t n = 0;
        s = stream.send(block.data() + offset, std::min(piece, got - offset), &n,
                        WaitLimit{timeout_, sendPace.due()});
        if (s != IoStatus::Done) return sendingFailed(s, kDataWrite);
        sendPace.credit(static_cast<int64_t>(n));
        offset += n;
        sent += static_cast<int64_t>(n);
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

  TransferPace receivePace(limits_, Clock::now());
  int64_t length = 0;
  std::string error = receiveAnswer(stream, receivePace, timeout_, sink, receiveProgress,
                                    receivePieceSize, &length);
  if (!error.empty()) return fail(std::move(error));
  receivedLength_ = length;
  return true;
}

}  // namespace vxa
