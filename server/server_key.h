#pragma once
// The server's RSA key. Clients encrypt their requests with its public half:
// the gzipped document cut into 22-byte pieces, each one RSAES-OAEP-SHA1
// encrypted into a 64-byte block (the key has a 512-bit modulus). The key is
// made once per data folder and kept in its metadata.

#include <cryptopp/rsa.h>

#include <string>

namespace vxa {

class ServerKey {
 public:
  static constexpr std::size_t kModulusBits = 512;
  static constexpr std::size_t kBlockBytes = 64;
  static constexpr std::size_t kPieceBytes = 22;

  // Makes a fresh key.
  void generate();
  // Reads a key written by toStorageText(); false when it is not one or its
  // modulus is not 512 bits.
  bool fromStorageText(const std::string& text);
  // The private key as hexadecimal DER, for the metadata store.
  std::string toStorageText() const;
  // "modulus exponent" in decimal, as the key servlet answers it.
  std::string publicText() const;
  const CryptoPP::InvertibleRSAFunction& key() const { return key_; }

  // Decrypts a request body made of 64-byte blocks. False, with err set,
  // when the length is not a multiple of 64 or a block does not decrypt.
  bool decrypt(const std::string& body, std::string& plain, std::string& err) const;

 private:
  CryptoPP::InvertibleRSAFunction key_;
};

}  // namespace vxa
