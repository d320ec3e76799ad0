/*
 * XORs the bytes in place, resuming at the key position where the previous call stopped.
 */
#include "server/scrambler.h"

namespace vxa {

void Scrambler::apply(char* data, std::size_t size) {
  if (key_.empty()) return;
  const uint64_t n = key_.size();
  // A key of 3 characters at position 5 starts at character 2.
  std::size_t k = static_cast<std::size_t>(position_ % n);
  for (std::size_t i = 0; i < size; ++i) {
    data[i] = static_cast<char>(data[i] ^ key_[k]);
    if (++k == n) k = 0;
  }
  position_ += size;
}

}  // namespace vxa
