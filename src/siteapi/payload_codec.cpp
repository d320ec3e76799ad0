/*
 * Implements the payload encodings with Crypto++: random call passwords, level-9 gzip, bounded
 * gunzip through AnswerInflater, and RSA-OAEP encryption in fixed pieces. The server key is held
 * as two decimal texts, and a fresh encryptor is built from them on every encryptRequest.
 * setServerKey must therefore succeed before any request can be encrypted, and a failed
 * setServerKey leaves no key at all.
 */
#include "siteapi/payload_codec.h"

#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>
#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <algorithm>
#include <cctype>

#include "siteapi/answer_inflater.h"

namespace vxa {

namespace {

// Signs, spaces and base suffixes are refused, so Integer always reads the text as plain decimal.
// The length cap bounds the parsing work.
bool isDecimal(const std::string& text) {
  return !text.empty() && text.size() < 4096 &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

CryptoPP::RSA::PublicKey makeKey(const std::string& modulus, const std::string& exponent) {
  CryptoPP::RSA::PublicKey key;
  // Integer reads a text without suffix as decimal.
  key.Initialize(CryptoPP::Integer(modulus.c_str()), CryptoPP::Integer(exponent.c_str()));
  return key;
}

}  // namespace

std::string PayloadCodec::newCallPassword(size_t length) {
  // Rejection sampling keeps every character equally likely: 248 = 4 * 62.
  constexpr unsigned kLimit = 4 * kPasswordAlphabet.size();
  CryptoPP::AutoSeededRandomPool rng;
  std::string password;
  password.reserve(length);
  unsigned char block[64];
  // A length of 0 returns an empty text without drawing any random bytes.
  while (password.size() < length) {
    rng.GenerateBlock(block, sizeof block);
    for (unsigned char b : block) {
      // Bytes 248 to 255 are skipped. Once the password is full, the rest of the block is thrown
      // away.
      if (b >= kLimit || password.size() == length) continue;
      password.push_back(kPasswordAlphabet[b % kPasswordAlphabet.size()]);
    }
  }
  return password;
}

std::string PayloadCodec::compressRequest(std::string_view text) {
  std::string out;
  // Gzip takes ownership of the StringSink. MessageEnd flushes the remaining data and the trailer
  // into out.
  CryptoPP::Gzip gzip(new CryptoPP::StringSink(out), CryptoPP::Deflator::MAX_DEFLATE_LEVEL);
  gzip.Put(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  gzip.MessageEnd();
  return out;
}

bool PayloadCodec::decompressAnswer(std::string_view bytes, int64_t maxLength, std::string* out,
                                    std::string* error) {
  out->clear();
  // On failure, out may still hold the part that was inflated before the error.
  AnswerInflater inflater([out](const char* data, size_t count) { out->append(data, count); }, maxLength);
  if (!inflater.put(bytes.data(), bytes.size()) || !inflater.finish()) {
    *error = inflater.error();
    return false;
  }
  return true;
}

bool PayloadCodec::setServerKey(const std::string& modulus, const std::string& exponent) {
  // The old key is dropped first, so any rejection leaves no key, even when one was held before.
  modulus_.reset();
  exponent_.reset();
  if (!isDecimal(modulus) || !isDecimal(exponent)) return false;
  try {
    CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(makeKey(modulus, exponent));
    // Building the encryptor checks the numbers. A modulus too small for the OAEP overhead gives a
    // zero plaintext length.
    if (encryptor.FixedMaxPlaintextLength() == 0) return false;
  } catch (const CryptoPP::Exception&) {
    return false;
  }
  modulus_ = modulus;
  exponent_ = exponent;
  return true;
}

std::optional<std::string> PayloadCodec::encryptRequest(std::string_view bytes) const {
  if (!modulus_ || !exponent_) return std::nullopt;
  try {
    CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(makeKey(*modulus_, *exponent_));
    CryptoPP::AutoSeededRandomPool rng;
    const size_t piece = encryptor.FixedMaxPlaintextLength();  // 22 for 512 bits
    const size_t block = encryptor.FixedCiphertextLength();    // 64 for 512 bits
    // The output size is ceil(size / piece) times block. Example: 50 bytes with pieces of 22 make
    // 3 pieces, which is 192 bytes. Empty input gives an empty string.
    std::string out((bytes.size() + piece - 1) / piece * block, '\0');
    auto* target = reinterpret_cast<CryptoPP::byte*>(out.data());
    for (size_t pos = 0; pos < bytes.size(); pos += piece, target += block) {
      // The last piece may be shorter, but it still fills one whole block.
      size_t n = std::min(piece, bytes.size() - pos);
      encryptor.Encrypt(rng, reinterpret_cast<const CryptoPP::byte*>(bytes.data() + pos), n,
                        target);
    }
    return out;
  } catch (const CryptoPP::Exception&) {
    return std::nullopt;
  }
}

}  // namespace vxa
