/*
 * Runs a loopback server whose background thread accepts connections one at a time and hands each,
 * after an optional TLS handshake, to the test's handler as a TestConnection. Every blocking step
 * is bounded by a 50 ms slice so it can check the shared stopping flag. The destructor sets that
 * flag, then writes one byte into a pipe to wake the accept loop's poll. TestConnection reads and
 * writes through SSL when a session is present and through the raw socket otherwise. readRequest
 * builds on read to collect a request head and a length-limited body.
 */
#include "socket_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vxa::test {

namespace {

// Longest single wait on a socket or in pause, so a stop is noticed within about this long.
constexpr auto kSlice = std::chrono::milliseconds(50);

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// True when the failed SSL call only needs to be tried again, as after a socket timeout slice ran
// out.
bool retryable(SSL* ssl, int r) {
  int e = SSL_get_error(ssl, r);
  return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
}

// Scans the head line by line for a header whose name matches case-insensitively and is followed
// directly by a colon, returning the value without leading spaces, or empty when absent; for
// example "content-length:  12" with name "Content-Length" yields "12".
std::string headerValue(const std::string& head, const char* name) {
  const size_t nameLength = std::strlen(name);
  size_t pos = 0;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    // The size check makes line[nameLength] a valid index; a longer name sharing the prefix, like
    // "Fromage:", fails the colon test.
    if (line.size() > nameLength && line[nameLength] == ':' &&
        ::strncasecmp(line.c_str(), name, nameLength) == 0) {
      size_t v = nameLength + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      return line.substr(v);
    }
    // Skips the CRLF; when the last line has none, pos passes head.size() and ends the loop.
    pos = end + 2;
  }
  return {};
}

}  // namespace

// Loops only to retry timeouts and interrupts; a stop, a closed peer (0) or a real error all
// return an empty string, so callers cannot tell them apart.
std::string TestConnection::read(size_t max) {
  std::string buf(max, '\0');
  while (!stopping_) {
    ssize_t r;
    if (ssl_) {
      // Clears stale queued errors so SSL_get_error reports only on this call.
      ERR_clear_error();
      r = SSL_read(ssl_, buf.data(), static_cast<int>(max));
      if (r <= 0 && retryable(ssl_, static_cast<int>(r))) continue;
    } else {
      r = ::recv(fd_, buf.data(), max, 0);
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    }
    if (r <= 0) return {};
    // Trims the zero-filled buffer to the bytes actually received.
    buf.resize(static_cast<size_t>(r));
    return buf;
  }
  return {};
}

// Reads the head one byte at a time so nothing past the blank line is consumed, stopping at
// CRLFCRLF, at 64 KiB, or when read returns empty, in which case the partial head is returned
// unparsed.
ScriptedRequest TestConnection::readRequest(size_t bodyLimit) {
  ScriptedRequest request;
  while (request.head.size() < 65536 &&
         (request.head.size() < 4 || request.head.compare(request.head.size() - 4, 4, "\r\n\r\n") != 0)) {
    std::string c = read(1);
    if (c.empty()) return request;
    request.head += c;
  }
  request.from = headerValue(request.head, "From");
  // The path is the text between the first two spaces, so "GET /a HTTP/1.1" gives "/a"; it stays
  // empty when there are fewer.
  size_t sp1 = request.head.find(' ');
  size_t sp2 = request.head.find(' ', sp1 + 1);
  if (sp1 != std::string::npos && sp2 != std::string::npos)
    request.path = request.head.substr(sp1 + 1, sp2 - sp1 - 1);
  // A missing or non-numeric Content-Length parses to 0, so no body is read.
  size_t length = std::strtoull(headerValue(request.head, "Content-Length").c_str(), nullptr, 10);
  length = std::min(length, bodyLimit);
  while (request.body.size() < length) {
    // Chunks are capped at 64 KiB; an empty read ends the loop with a short body.
    std::string piece = read(std::min<size_t>(length - request.body.size(), 65536));
    if (piece.empty()) break;
    request.body += piece;
  }
  return request;
}

// Sends until every byte is out, resuming after partial writes; timeouts retry, and the stop flag
// is checked each pass so a stuck client cannot hold the thread past shutdown.
bool TestConnection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_) return false;
    ssize_t r;
    if (ssl_) {
      ERR_clear_error();
      r = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (r <= 0 && retryable(ssl_, static_cast<int>(r))) continue;
    } else {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
      r = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    }
    if (r <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(r));
  }
  return true;
}

// Sleeps in slices of at most 50 ms, the last shortened to the time left, so a stop ends the wait
// early.
bool TestConnection::pause(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (!stopping_ && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        kSlice, end - std::chrono::steady_clock::now()));
  return !stopping_;
}

void SocketTestServer::ContextFree::operator()(ssl_ctx_st* ctx) const { SSL_CTX_free(ctx); }

SocketTestServer::SocketTestServer(Handler handler, Options options) : handler_(std::move(handler)) {
  // A TLS write to a client that is gone must fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  // The context takes its own references, so the parsed certificate, key and BIOs are freed here
  // either way, and any failure throws.
  if (options.certificate) {
    tls_.reset(SSL_CTX_new(TLS_server_method()));
    BIO* certBio = BIO_new_mem_buf(options.certificate->certificatePem.data(),
                                   static_cast<int>(options.certificate->certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(options.certificate->keyPem.data(),
                                  static_cast<int>(options.certificate->keyPem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    const bool ok = tls_ && cert && key && SSL_CTX_use_certificate(tls_.get(), cert) == 1 &&
                    SSL_CTX_use_PrivateKey(tls_.get(), key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
    if (!ok) throw std::runtime_error("test TLS server: certificate not usable");
  }
  listener_ = listenOnLoopback(port_, options.receiveBuffer);
  // The pipe only wakes run's poll from the destructor.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  stopRead_.reset(fds[0]);
  stopWrite_.reset(fds[1]);
  // Started last, once the context, listener and pipe it uses are ready.
  thread_ = std::thread([this] { run(); });
}

SocketTestServer::~SocketTestServer() {
  // Set first so a handler blocked in read, write or pause returns within one slice; join then
  // waits for that handler to finish.
  stopping_ = true;
  char c = 0;
  (void)::write(stopWrite_.get(), &c, 1);
  thread_.join();
}

std::string SocketTestServer::hostText() const { return "127.0.0.1:" + std::to_string(port_); }

void SocketTestServer::run() {
  for (;;) {
    pollfd p[2] = {{listener_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    // Errors such as EINTR just poll again.
    if (::poll(p, 2, -1) < 0) continue;
    // The stop pipe wins over a waiting connection, which is then never accepted.
    if (p[1].revents) return;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // Serving runs on this thread, so the next connection waits until the handler returns.
    if (connection) serve(std::move(connection));
  }
}

void SocketTestServer::serve(UniqueFd connection) {
  // Counted before the handshake, so it includes connections whose handshake fails.
  ++connections_;
  // Short waits let every blocking call look at the stop flag.
  timeval slice{0, static_cast<suseconds_t>(std::chrono::microseconds(kSlice).count())};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
  ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
  std::unique_ptr<SSL, SslFree> ssl;
  if (tls_) {
    ssl.reset(SSL_new(tls_.get()));
    SSL_set_fd(ssl.get(), connection.get());
    // Retries across receive timeouts until the handshake completes, the server stops, or OpenSSL
    // reports a real error.
    for (;;) {
      ERR_clear_error();
      int r = SSL_accept(ssl.get());
      if (r == 1) break;
      if (stopping_ || !retryable(ssl.get(), r)) {
        ++failedHandshakes_;
        return;
      }
    }
  }
  TestConnection conn(connection.get(), ssl.get(), stopping_);
  handler_(conn);
  // Sends the TLS close notify before ssl and the socket are freed at scope end, so conn must not
  // be used after the handler returns.
  if (ssl) SSL_shutdown(ssl.get());
}

}  // namespace vxa::test
