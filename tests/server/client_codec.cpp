/*
 * Builds request bodies with Crypto++ the way the client does: gzip at level 9, then RSA-OAEP
 * blocks of the compressed bytes. It also reverses the repeating-key XOR scrambling that answers
 * and file bytes travel under. gunzip reports failure as text, so tests can match the message.
 */
#include "client_codec.h"

#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>
#include <cryptopp/integer.h>
#include <cryptopp/oaep.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <algorithm>

#include "test_key.h"

namespace vxa::test {

std::string gzipLevel9(const std::string& text) {
  std::string out;
  CryptoPP::StringSource(text, true,
                         new CryptoPP::Gzip(new CryptoPP::StringSink(out), CryptoPP::Gzip::MAX_DEFLATE_LEVEL));
  return out;
}

std::string gunzip(const std::string& data) {
  std::string out;
  try {
    CryptoPP::StringSource(data, true, new CryptoPP::Gunzip(new CryptoPP::StringSink(out)));
  } catch (const CryptoPP::Exception& e) {
    // A stream that is not gzip yields an error string instead of throwing.
    return std::string("gunzip failed: ") + e.what();
  }
  return out;
}

std::string encryptLikeTheClient(const std::string& compressed, const char* modulus,
                                 const char* exponent) {
  CryptoPP::RSA::PublicKey key;
  key.Initialize(CryptoPP::Integer(modulus), CryptoPP::Integer(exponent));
  CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(key);
  CryptoPP::AutoSeededRandomPool rng;
  std::string out;
  // Each 64-byte block is one ciphertext for a 512-bit modulus; OAEP with SHA-1 spends 2×20+2 = 42
  // of those bytes on padding, which leaves 22 plaintext bytes per piece. For example, 50
  // compressed bytes become pieces of 22, 22 and 6 bytes, which is 3 blocks or 192 bytes.
  for (std::size_t at = 0; at < compressed.size(); at += 22) {
    std::size_t n = std::min<std::size_t>(22, compressed.size() - at);
    CryptoPP::byte block[64];
    encryptor.Encrypt(rng, reinterpret_cast<const CryptoPP::byte*>(compressed.data() + at), n, block);
    out.append(reinterpret_cast<const char*>(block), sizeof block);
  }
  return out;
}

std::string encryptLikeTheClient(const std::string& compressed) {
  return encryptLikeTheClient(compressed, kTestKeyModulus, kTestKeyExponent);
}

std::string unscramble(std::string bytes, const std::string& key) {
  // Byte i is XORed with key[i % key.size()]; with key "abc", byte 3 uses 'a' again. Applying the
  // same key twice restores the bytes, so this both scrambles and unscrambles.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
  return bytes;
}

}  // namespace vxa::test
