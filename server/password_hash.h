#pragma once
// Salted slow password hashes: PBKDF2-HMAC-SHA256 with a random 16-byte
// salt, a 32-byte result and a per-account iteration count.

#include <cstdint>
#include <string>

namespace vxa {

struct PasswordHash {
  std::string salt;
  std::string hash;
  uint32_t iterations = 0;

  static PasswordHash make(const std::string& password, uint32_t iterations);
  // Constant-time comparison of the derived key with the stored one.
  bool matches(const std::string& password) const;

  // PBKDF2 rounds run by this process so far (every make and matches): what
  // a login costs, counted rather than timed.
  static uint64_t roundsRun();
};

}  // namespace vxa
