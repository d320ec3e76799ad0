#pragma once
// PayloadCodec: the encoding of encrypted site API traffic. Requests are
// gzip-compressed at deflate level 9 and RSA-encrypted (RSAES-OAEP with
// SHA-1) with the server key in pieces of 22 bytes, each becoming one
// 64-byte block for the 512-bit key. Answers are unscrambled with the call
// password (ScrambleBuffer) and gunzipped. Everything happens in memory.
// Random input (call passwords, OAEP seeds) comes from the operating
// system's cryptographically secure generator.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vxa {

class PayloadCodec {
 public:
  static constexpr std::string_view kPasswordAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

  explicit PayloadCodec(std::optional<std::string> siteName) : siteName_(std::move(siteName)) {}

  // A fresh call password of `length` characters from kPasswordAlphabet.
  static std::string newCallPassword(size_t length);
  // The gzip stream (level 9, no file name, time 0) of `text`.
  static std::string compressRequest(std::string_view text);
  // Gunzips `bytes`; false with *error set when they are not a valid gzip
  // stream or the result would exceed maxLength bytes.
  static bool decompressAnswer(std::string_view bytes, int64_t maxLength, std::string* out,
                               std::string* error);

  // Takes the server key as decimal texts. False (and no key held) when
  // either text is not a decimal number or the key is too small to carry
  // any OAEP piece.
  bool setServerKey(const std::string& modulus, const std::string& exponent);
  bool hasServerKey() const { return modulus_.has_value(); }
  const std::optional<std::string>& modulusText() const { return modulus_; }
  const std::optional<std::string>& exponentText() const { return exponent_; }
  // Encrypts `bytes` piece by piece; nullopt when no key is held.
  std::optional<std::string> encryptRequest(std::string_view bytes) const;
  const std::optional<std::string>& siteName() const { return siteName_; }

 private:
  std::optional<std::string> siteName_;
  std::optional<std::string> modulus_;
  std::optional<std::string> exponent_;
};

}  // namespace vxa
