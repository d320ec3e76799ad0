#include "server/random_token.h"

#include <cryptopp/osrng.h>

namespace vxa {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
}

std::string randomBytes(std::size_t length) {
  // The non-blocking OS generator is thread-safe and cheap to construct.
  CryptoPP::NonblockingRng rng;
  std::string out(length, '\0');
  rng.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(out.data()), out.size());
  return out;
}

std::string randomToken(std::size_t length) {
  std::string out;
  out.reserve(length);
  while (out.size() < length) {
    std::string raw = randomBytes(length);
    for (unsigned char c : raw) {
      // 248 = 4 * 62: dropping larger bytes keeps every character equally likely.
      if (c < 248 && out.size() < length) out.push_back(kAlphabet[c % 62]);
    }
  }
  return out;
}

}  // namespace vxa
