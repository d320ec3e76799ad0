/*
 * Provides test crypto helpers: a freshly generated 512-bit RSA key whose modulus and public
 * exponent are kept as decimal strings, decryption of bodies made of whole RSA-OAEP-SHA blocks,
 * gzip and gunzip of byte strings, and a repeating-key XOR.
 */
#include "test_rsa_key.h"

#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>
#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>

namespace vxa::test {

TestRsaKey::TestRsaKey() {
  CryptoPP::AutoSeededRandomPool rng;
  privateKey_.GenerateRandomWithKeySize(rng, 512);
  modulus_ = CryptoPP::IntToString(privateKey_.GetModulus(), 10);
  exponent_ = CryptoPP::IntToString(privateKey_.GetPublicExponent(), 10);
}

bool TestRsaKey::decryptBlocks(std::string_view body, std::string* plain) const {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(privateKey_);
  const size_t block = decryptor.FixedCiphertextLength();
  // Each ciphertext block is as long as the modulus, 64 bytes here; any other total length, or a
  // block failing OAEP decoding, returns false, possibly with plain partly filled.
  if (body.size() % block != 0) return false;
  plain->clear();
  std::string piece(decryptor.FixedMaxPlaintextLength(), '\0');
  for (size_t pos = 0; pos < body.size(); pos += block) {
    auto result = decryptor.Decrypt(rng, reinterpret_cast<const CryptoPP::byte*>(body.data() + pos),
                                    block, reinterpret_cast<CryptoPP::byte*>(piece.data()));
    if (!result.isValidCoding) return false;
    plain->append(piece.data(), result.messageLength);
  }
  return true;
}

std::string gzipBytes(std::string_view bytes) {
  std::string out;
  // Compresses at level 9; the true argument pumps all input through during construction.
  CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size(), true,
                         new CryptoPP::Gzip(new CryptoPP::StringSink(out), 9));
  return out;
}

std::string gunzipBytes(std::string_view bytes) {
  std::string out;
  CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size(), true,
                         new CryptoPP::Gunzip(new CryptoPP::StringSink(out)));
  return out;
}

std::string xorWithKey(std::string_view bytes, std::string_view key) {
  std::string out(bytes);
  // Byte i uses key[i % key.size()]; applying it twice with the same key restores the input.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
  return out;
}

}  // namespace vxa::test
