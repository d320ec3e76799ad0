/*
 * Copies the next bytes of a caller-held view and moves an offset forward on each read.
 */
#include "siteapi/body_source.h"

#include <algorithm>
#include <cstring>

namespace vxa {

bool MemoryBodySource::read(char* buf, size_t capacity, size_t* got) {
  size_t n = std::min(capacity, bytes_.size() - offset_);
  if (n) std::memcpy(buf, bytes_.data() + offset_, n);
  offset_ += n;
  *got = n;
  return true;
}

}  // namespace vxa
