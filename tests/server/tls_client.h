#pragma once
// The client side of TLS for the tests (OpenSSL): a self-signed certificate
// made on the spot, and one exchange over TLS with a server on loopback.

#include <string>

namespace vxa::test {

// Writes a new EC P-256 key and a self-signed certificate for 127.0.0.1
// (PEM). False when OpenSSL fails.
bool makeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile);

struct TlsExchange {
  bool ok = false;        // handshake, sent, and the server closed in time
  bool verified = false;  // the server showed the certificate in caFile
  std::string received;   // everything the server sent
  std::string error;
};

// Connects to 127.0.0.1:port, checks the server's certificate against
// caFile, sends request and reads until the server closes (at most 20 s).
TlsExchange tlsExchange(int port, const std::string& caFile, const std::string& request);

}  // namespace vxa::test
