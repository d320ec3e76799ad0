/*
 * Holds the server's RSA private key and converts it between three forms: the hex DER text kept in
 * storage, the decimal public text given to clients, and request plaintext. fromStorageText
 * decodes into a local key and copies it into key_ only after the size and validity checks pass,
 * so a failed read leaves the current key in place. decrypt splits a body into 64-byte blocks,
 * OAEP-decrypts each block and joins the pieces in order.
 */
#include "server/server_key.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/oaep.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

namespace vxa {

void ServerKey::generate() {
  CryptoPP::AutoSeededRandomPool rng;
  // Initialize picks primes so that the modulus has kModulusBits bits, which fromStorageText later
  // insists on.
  key_.Initialize(rng, kModulusBits);
}

bool ServerKey::fromStorageText(const std::string& text) {
  // Crypto++ reports malformed encodings by throwing; they end here.
  try {
    std::string der;
    CryptoPP::StringSource(text, true,
                           new CryptoPP::HexDecoder(new CryptoPP::StringSink(der)));
    CryptoPP::InvertibleRSAFunction key;
    CryptoPP::StringSource source(der, true);
    key.BERDecode(source);
    CryptoPP::AutoSeededRandomPool rng;
    // Validate at level 1 checks that the decoded numbers form a consistent private key; a
    // wrong-sized but valid key is refused as well.
    if (key.GetModulus().BitCount() != kModulusBits || !key.Validate(rng, 1)) return false;
    key_ = key;
    return true;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
}

std::string ServerKey::toStorageText() const {
  std::string der;
  CryptoPP::StringSink sink(der);
  key_.DEREncode(sink);
  std::string hex;
  CryptoPP::StringSource(der, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex)));
  return hex;
}

std::string ServerKey::publicText() const {
  return CryptoPP::IntToString(key_.GetModulus(), 10) + " " +
         CryptoPP::IntToString(key_.GetPublicExponent(), 10);
}

bool ServerKey::decrypt(const std::string& body, std::string& plain, std::string& err) const {
  // For example, a 130-byte body leaves 130 % 64 = 2 and is refused; an empty body is refused too,
  // rather than yielding an empty plaintext.
  if (body.empty() || body.size() % kBlockBytes != 0) {
    err = "Encrypted request length is not a multiple of 64 bytes";
    return false;
  }
  // The limit is 512 × 64 = 32768 bytes, and it is tested before the decryptor exists, so an
  // oversized body costs no private-key work.
  if (body.size() > kMaxEncryptedBytes) {
    err = "Encrypted request of " + std::to_string(body.size()) + " bytes exceeds the limit of " +
          std::to_string(kMaxEncryptedBytes) + " bytes; it was not decrypted";
    return false;
  }
  try {
    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(key_);
    CryptoPP::AutoSeededRandomPool rng;  // blinding
    CryptoPP::byte piece[kBlockBytes];
    plain.clear();
    for (std::size_t at = 0; at < body.size(); at += kBlockBytes) {
      CryptoPP::DecodingResult result = decryptor.Decrypt(
          rng, reinterpret_cast<const CryptoPP::byte*>(body.data() + at), kBlockBytes, piece);
      // OAEP with SHA-1 in a 64-byte block leaves at most 64 − 2·20 − 2 = 22 message bytes, so a
      // longer result is treated as a bad block.
      if (!result.isValidCoding || result.messageLength > kPieceBytes) {
        err = "Encrypted request does not decrypt with this server's key";
        return false;
      }
      // Pieces join in block order; on a false return, plain keeps whatever was decrypted before
      // the failing block.
      plain.append(reinterpret_cast<const char*>(piece), result.messageLength);
    }
    return true;
  } catch (const CryptoPP::Exception&) {
    err = "Encrypted request does not decrypt with this server's key";
    return false;
  }
}

}  // namespace vxa
