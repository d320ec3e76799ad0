#pragma once
// A 512-bit RSA key pair for tests that play the server's side of the
// encryption: the decimal texts the server would publish, and the
// decryption that the server would run on each 64-byte block.

#include <cryptopp/rsa.h>

#include <string>
#include <string_view>

namespace vxa::test {

class TestRsaKey {
 public:
  TestRsaKey();
  const std::string& modulusText() const { return modulus_; }
  const std::string& exponentText() const { return exponent_; }
  // "modulus exponent", as the key servlet answers.
  std::string keyText() const { return modulus_ + " " + exponent_; }
  // Decrypts a body of whole blocks; false when a block does not decrypt.
  bool decryptBlocks(std::string_view body, std::string* plain) const;

 private:
  CryptoPP::RSA::PrivateKey privateKey_;
  std::string modulus_;
  std::string exponent_;
};

// The whole gzip form of `bytes`, and its reverse, done with the library
// directly (the server's side).
std::string gzipBytes(std::string_view bytes);
std::string gunzipBytes(std::string_view bytes);
// The repeating-key XOR written out plainly.
std::string xorWithKey(std::string_view bytes, std::string_view key);

}  // namespace vxa::test
