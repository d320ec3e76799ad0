#include "siteapi/body_sink.h"

#include <algorithm>

namespace vxa {

bool MemoryBodySink::begin(int64_t announcedLength) {
  if (announcedLength > maxLength_) return false;
  body_.clear();
  // Reserve what was announced, but do not let one header make us allocate
  // a large block before any byte arrived.
  constexpr int64_t kReserveLimit = int64_t{64} << 20;
  body_.reserve(static_cast<size_t>(std::min(announcedLength, kReserveLimit)));
  return true;
}

bool MemoryBodySink::write(const char* data, size_t count) {
  body_.append(data, count);
  return true;
}

std::string MemoryBodySink::failureText() const { return kTooLargeText; }

}  // namespace vxa
