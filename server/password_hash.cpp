/*
 * Derives and checks salted password keys. make draws a fresh salt, stores the iteration count and
 * keeps the derived key. matches derives again with the stored salt and count, then compares the
 * two keys. Both go through derive, which adds its rounds to one process-wide atomic counter that
 * roundsRun reads.
 */
#include "server/password_hash.h"

#include <atomic>

#include <cryptopp/misc.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include "server/random_token.h"

namespace vxa {

namespace {

std::atomic<uint64_t> gRoundsRun{0};

std::string derive(const std::string& password, const std::string& salt, uint32_t iterations) {
  // A count of zero runs as one round, both in the counter and in the derivation, so the two
  // always agree.
  gRoundsRun += iterations == 0 ? 1 : iterations;
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
  std::string out(32, '\0');
  kdf.DeriveKey(reinterpret_cast<CryptoPP::byte*>(out.data()), out.size(), 0,
                reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(),
                reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(),
                iterations == 0 ? 1 : iterations, 0.0);
  return out;
}

}  // namespace

uint64_t PasswordHash::roundsRun() { return gRoundsRun.load(); }

PasswordHash PasswordHash::make(const std::string& password, uint32_t iterations) {
  PasswordHash h;
  h.salt = randomBytes(16);
  h.iterations = iterations == 0 ? 1 : iterations;
  h.hash = derive(password, h.salt, h.iterations);
  return h;
}

bool PasswordHash::matches(const std::string& password) const {
  std::string derived = derive(password, salt, iterations);
  // The sizes are compared first because VerifyBufsEqual takes a single length; a stored hash of
  // any other length never matches.
  return derived.size() == hash.size() &&
         CryptoPP::VerifyBufsEqual(reinterpret_cast<const CryptoPP::byte*>(derived.data()),
                                   reinterpret_cast<const CryptoPP::byte*>(hash.data()),
                                   hash.size());
}

}  // namespace vxa
