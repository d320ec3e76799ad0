/*
 * Runs an OpenSSL client over two memory BIOs: flush moves what OpenSSL wrote to the socket and
 * fill hands it what the socket received, so every wait uses the socket's time-outs. handshake
 * must succeed before send and receive; failures leave their reason in failure_. Once a socket
 * send fails, sendingBroken_ makes later output be dropped while reading goes on, and
 * serverClosed_ records the socket's end.
 */
#include "siteapi/tls_stream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>

#include "siteapi/socket_stream.h"
#include "siteapi/tls_context.h"

namespace vxa {

namespace {

constexpr size_t kBlock = 16 * 1024;  // one TLS record at most

bool isIpv4Address(const std::string& host) {
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

std::string lastErrorText() {
  const unsigned long code = ERR_peek_last_error();
  if (code == 0) return "the connection broke";
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : "error " + std::to_string(code);
}

// SSL_read and SSL_write take an int count, so one call moves at most INT_MAX bytes, and *sent or
// *got tells the caller how many moved.
int clampToInt(size_t count) { return static_cast<int>(std::min<size_t>(count, INT_MAX)); }

}  // namespace

void TlsStream::Free::operator()(ssl_st* ssl) const { SSL_free(ssl); }

TlsStream::TlsStream(const TlsContext& context, SocketStream& socket)
    : socket_(socket), ssl_(SSL_new(context.get())) {
  // A null ssl_ is kept rather than thrown; handshake then reports TLS as unavailable.
  if (!ssl_) return;
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  if (!in || !out) {
    BIO_free(in);
    BIO_free(out);
    ssl_.reset();
    return;
  }
  SSL_set_bio(ssl_.get(), in, out);  // the SSL object owns both from here
  SSL_set_connect_state(ssl_.get());
}

TlsStream::~TlsStream() {
  // No goodbye is sent before the handshake finished or once sending broke; the flush has a
  // deadline of now, so the close_notify goes out only if the socket takes it at once.
  if (!ssl_ || !handshakeDone_ || sendingBroken_) return;
  ERR_clear_error();
  SSL_shutdown(ssl_.get());
  flush(WaitLimit{std::chrono::milliseconds(0), std::chrono::steady_clock::now()});
}

IoStatus TlsStream::handshake(const std::string& host, const WaitLimit& limit) {
  host_ = host;
  if (!ssl_) {
    failure_ = "ERROR, TLS unavailable: " + lastErrorText();
    return IoStatus::Failed;
  }
  SSL* ssl = ssl_.get();
  // An IPv4 literal is matched against the certificate's IP addresses and sent without SNI, which
  // carries only names; a DNS name is both sent as SNI and checked.
  if (isIpv4Address(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  }
  for (;;) {
    ERR_clear_error();
    const int r = SSL_connect(ssl);
    const int error = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, r);
    // What OpenSSL wrote goes out first: the next handshake message, or
    // the alert that tells the server why the handshake ends here.
    const IoStatus sent = flush(limit);
    // A failed flush matters only while the handshake would go on; on a fatal error the OpenSSL
    // reason is reported even if the alert did not get out.
    if (error == SSL_ERROR_NONE || error == SSL_ERROR_WANT_READ) {
      if (sent == IoStatus::Failed) {
        failure_ = "ERROR, TLS handshake failed: the server closed the connection";
        return IoStatus::Failed;
      }
      if (sent != IoStatus::Done) return sent;
    }
    if (error == SSL_ERROR_NONE) {
      handshakeDone_ = true;
      return IoStatus::Done;
    }
    if (error != SSL_ERROR_WANT_READ) {
      failure_ = handshakeFailure();
      return IoStatus::Failed;
    }
    const IoStatus got = fill(limit);
    if (got == IoStatus::Closed || got == IoStatus::Failed) {
      failure_ = "ERROR, TLS handshake failed: the server closed the connection";
      return IoStatus::Failed;
    }
    if (got != IoStatus::Done) return got;
  }
}

std::string TlsStream::handshakeFailure() const {
  const long verify = SSL_get_verify_result(ssl_.get());
  if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
    return "ERROR, TLS certificate of the server is not valid for " + host_ +
           " (it was issued for another name)";
  if (verify != X509_V_OK)
    return std::string("ERROR, TLS certificate of the server is not trusted: ") +
           X509_verify_cert_error_string(verify);
  return "ERROR, TLS handshake failed: " + lastErrorText();
}

IoStatus TlsStream::send(const char* data, size_t count, size_t* sent, const WaitLimit& limit) {
  *sent = 0;
  if (sendingBroken_) return IoStatus::Failed;
  ERR_clear_error();
  const int r = SSL_write(ssl_.get(), data, clampToInt(count));
  if (r <= 0) {
    failure_ = "ERROR, TLS: " + lastErrorText();
    return IoStatus::Failed;
  }
  // The written bytes count as sent only once flush has passed them all to the socket.
  const IoStatus flushed = flush(limit);
  if (flushed != IoStatus::Done) return flushed;
  *sent = static_cast<size_t>(r);
  return IoStatus::Done;
}

IoStatus TlsStream::receive(char* buf, size_t capacity, size_t* got, const WaitLimit& limit) {
  *got = 0;
  for (;;) {
    ERR_clear_error();
    const int r = SSL_read(ssl_.get(), buf, clampToInt(capacity));
    const int error = r > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), r);
    // Reading can make OpenSSL answer the server (a key update). A broken
    // sending side does not end the reading.
    const IoStatus flushed = flush(limit);
    // Only waits that ran out end the read here; a Failed flush just marks sending broken, so data
    // the server answered still arrives.
    if (flushed == IoStatus::TimedOut || flushed == IoStatus::DeadlinePassed) return flushed;
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return IoStatus::Done;
    }
    if (error == SSL_ERROR_ZERO_RETURN) return IoStatus::Closed;
    if (error != SSL_ERROR_WANT_READ) {
      failure_ = "ERROR, TLS: " + lastErrorText();
      return IoStatus::Failed;
    }
    // With the socket closed and OpenSSL still wanting bytes, no more records can come, so the
    // read ends as Closed instead of filling again.
    if (serverClosed_) return IoStatus::Closed;
    const IoStatus filled = fill(limit);
    // Closed is taken in and SSL_read runs once more, so records already buffered are returned
    // before the end is reported.
    if (filled != IoStatus::Done && filled != IoStatus::Closed) return filled;
  }
}

IoStatus TlsStream::flush(const WaitLimit& limit) {
  BIO* out = SSL_get_wbio(ssl_.get());
  char block[kBlock];
  for (;;) {
    if (pending_.empty()) {
      const int n = BIO_read(out, block, sizeof block);
      if (n <= 0) return IoStatus::Done;
      if (sendingBroken_) continue;  // nobody takes it any more
      pending_.assign(block, static_cast<size_t>(n));
    }
    size_t sent = 0;
    const IoStatus s = socket_.send(pending_.data(), pending_.size(), &sent, limit);
    if (s == IoStatus::Failed) {
      sendingBroken_ = true;
      pending_.clear();
    }
    if (s != IoStatus::Done) return s;
    // A partial send leaves the rest in pending_, which goes out before the BIO is read again.
    pending_.erase(0, sent);
  }
}

IoStatus TlsStream::fill(const WaitLimit& limit) {
  char block[kBlock];
  size_t got = 0;
  const IoStatus s = socket_.receive(block, sizeof block, &got, limit);
  if (s == IoStatus::Done) {
    BIO_write(SSL_get_rbio(ssl_.get()), block, static_cast<int>(got));
  } else if (s == IoStatus::Closed) {
    serverClosed_ = true;
    // An eof return of 0 makes reads of the empty BIO signal end of file instead of retry, so
    // OpenSSL sees the connection end.
    BIO_set_mem_eof_return(SSL_get_rbio(ssl_.get()), 0);
  }
  return s;
}

}  // namespace vxa
