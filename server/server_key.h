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
  // Largest encrypted request body: 512 blocks carry 11,264 bytes of gzipped
  // document, several times what the longest real call needs. Every block
  // costs a private-key operation that the sender does not pay (blocks can
  // be made with the public key alone), so a longer body is refused unread.
  static constexpr std::size_t kMaxEncryptedBytes = 512 * kBlockBytes;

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
  // when the length is not a multiple of 64, exceeds kMaxEncryptedBytes
  // (checked before any block is decrypted) or a block does not decrypt.
  bool decrypt(const std::string& body, std::string& plain, std::string& err) const;

 private:
  CryptoPP::InvertibleRSAFunction key_;
};

}  // namespace vxa
