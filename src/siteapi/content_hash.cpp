/*
 * Computes SHA-256 with Crypto++ behind a private Impl, so the header needs no Crypto++ include.
 * update() feeds bytes and hex() finalizes and renders lower-case hex. FileContentHash streams a
 * file through one hasher in 64 KiB reads.
 */
#include "siteapi/content_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cryptopp/sha.h>
#include <vector>

#include "platform/unique_fd.h"

namespace vxa {

struct ContentHasher::Impl {
  CryptoPP::SHA256 sha;
};

ContentHasher::ContentHasher() : impl_(std::make_unique<Impl>()) {}
ContentHasher::~ContentHasher() = default;

void ContentHasher::update(const char* data, std::size_t size) {
  impl_->sha.Update(reinterpret_cast<const CryptoPP::byte*>(data), size);
}

std::string ContentHasher::hex() {
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  // Final also resets the hash state, which is why the hasher starts anew.
  impl_->sha.Final(digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(sizeof digest * 2);
  for (CryptoPP::byte b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<std::string> FileContentHash(const std::string& path) {
  // With O_NOFOLLOW, a symbolic link at the path fails to open and gives nothing.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  ContentHasher hasher;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    // An interrupted read is retried. Any other read error gives nothing rather than a partial
    // hash.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    hasher.update(buffer.data(), static_cast<std::size_t>(n));
  }
  return hasher.hex();
}

}  // namespace vxa
