/*
 * Implements the running XOR. Scrambler keeps its key position across calls, and ScrambleBuffer
 * scrambles only the newly appended tail, so positions continue from earlier appends.
 */
#include "siteapi/scramble_buffer.h"

namespace vxa {

void Scrambler::apply(char* data, size_t count) {
  if (key_.empty()) return;
  const size_t keyLength = key_.size();
  size_t k = position_ % keyLength;
  for (size_t i = 0; i < count; ++i) {
    data[i] = static_cast<char>(data[i] ^ key_[k]);
    if (++k == keyLength) k = 0;
  }
  position_ += count;
}

void ScrambleBuffer::append(const char* data, size_t count) {
  size_t start = bytes_.size();
  bytes_.append(data, count);
  scrambler_.apply(bytes_.data() + start, count);
}

}  // namespace vxa
