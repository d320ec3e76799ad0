#pragma once
// The encrypted path as the engine's codec takes it, made with Crypto++
// here (independently of the server's zlib): gzip at level 9, 22-byte
// pieces each RSAES-OAEP-SHA1 encrypted into a 64-byte block with the
// public key, and the scrambling of answers and file bytes.

#include <string>

namespace vxa::test {

std::string gzipLevel9(const std::string& text);
// The gunzipped bytes, or "gunzip failed: ..." when they are not gzip.
std::string gunzip(const std::string& data);
// Blocks for the server key with this modulus and exponent (decimal).
std::string encryptLikeTheClient(const std::string& compressed, const char* modulus,
                                 const char* exponent);
// The test key's blocks.
std::string encryptLikeTheClient(const std::string& compressed);
std::string unscramble(std::string bytes, const std::string& key);

}  // namespace vxa::test
