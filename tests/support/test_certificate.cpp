/*
 * Builds a throwaway self-signed X.509 v3 certificate for the given names and returns it with its
 * private key, both as PEM text. A new EC P-256 key is made, then a random serial, a validity
 * window, a subject whose CN is the first name, subjectAltName and CA basic-constraints
 * extensions, and a SHA-256 signature. unique_ptr deleters free every OpenSSL object on each path,
 * including when require throws partway through.
 */
#include "support/test_certificate.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace vxa::test {

namespace {

// Wraps an OpenSSL free function as a unique_ptr deleter, so objects are released even when a
// later step throws.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Each failed step throws std::runtime_error prefixed "test certificate: ", so the failing step is
// named.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// Runs the given PEM writer into a memory BIO. OpenSSL PEM writers return 1 on success. The BIO's
// buffer is copied into the returned string before the BIO is freed.
std::string pemOf(const std::function<int(BIO*)>& write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  require(bio && write(bio.get()) == 1, "PEM output");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// inet_pton returns 1 only for dotted IPv4 text. A host name or an IPv6 text gives 0 and is listed
// as DNS.
bool isIpv4(const std::string& name) {
  in_addr a{};
  return ::inet_pton(AF_INET, name.c_str(), &a) == 1;
}

}  // namespace

TestCertificate makeSelfSignedCertificate(const std::vector<std::string>& names) {
  require(!names.empty(), "no name");
  KeyPtr key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key");
  CertPtr cert(X509_new());
  require(cert != nullptr, "certificate");
  // The value 2 selects X.509 v3, which is needed to carry extensions.
  X509_set_version(cert.get(), 2);
  uint32_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // Masking clears the top bit so the serial stays positive: 0xFFFFFFFF becomes 0x7FFFFFFF.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(serial & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(names[0].c_str()), -1, -1, 0);
  // Issuer equal to subject, with the signature below made by the same key, makes the certificate
  // self-signed.
  X509_set_issuer_name(cert.get(), subject);

  std::string altNames;
  for (const std::string& name : names)
    altNames += (altNames.empty() ? "" : ",") + std::string(isIpv4(name) ? "IP:" : "DNS:") + name;
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is both issuer and subject in the extension context.
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair<int, std::string>{NID_subject_alt_name, altNames},
                            {NID_basic_constraints, "critical,CA:TRUE"}}) {
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    require(ext && X509_add_ext(cert.get(), ext.get(), -1) == 1, "extension");
  }
  // X509_sign returns the signature length, or 0 or less on failure.
  require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

  TestCertificate out;
  out.certificatePem = pemOf([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
  // Null cipher and password arguments write the private key unencrypted.
  out.keyPem = pemOf([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return out;
}

}  // namespace vxa::test
