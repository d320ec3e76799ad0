#pragma once
// Self-signed certificates made at test time with OpenSSL (an EC P-256 key),
// in PEM form, for TLS servers in tests.

#include <string>
#include <vector>

namespace vxa::test {

struct TestCertificate {
  std::string certificatePem;
  std::string keyPem;
};

// A certificate for `names`, each a DNS name or an IPv4 address in dotted
// form (subjectAltName entries); the first is also the common name. Valid
// from an hour ago for a day.
TestCertificate makeSelfSignedCertificate(const std::vector<std::string>& names);

}  // namespace vxa::test
