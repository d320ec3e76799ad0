#pragma once
// The last-write time of a file as the engine stores it: 100-nanosecond units
// since 1 January 1601 (UTC), kept as two unsigned 32-bit halves. The value 0
// is reserved for "present but could not be read", so a real time never
// converts to 0.

#include <cstdint>

namespace vxa {

struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;

  bool isZero() const { return low == 0 && high == 0; }
  uint64_t value() const { return (static_cast<uint64_t>(high) << 32) | low; }
  static FileTime fromValue(uint64_t v) {
    return FileTime{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
  }
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

// A POSIX time (seconds and nanoseconds since 1970) as a FileTime. Times
// before 1601 become the smallest non-zero value.
inline FileTime fileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  const int64_t s = seconds + kSecondsFrom1601To1970;
  if (s < 0) return FileTime{1, 0};
  uint64_t v = static_cast<uint64_t>(s) * 10000000ULL + static_cast<uint64_t>(nanoseconds / 100);
  if (v == 0) v = 1;
  return FileTime::fromValue(v);
}

// The inverse of fileTimeFromUnix (for setting file times with utimensat).
inline void fileTimeToUnix(FileTime t, int64_t& seconds, int64_t& nanoseconds) {
  const uint64_t v = t.value();
  seconds = static_cast<int64_t>(v / 10000000ULL) - kSecondsFrom1601To1970;
  nanoseconds = static_cast<int64_t>(v % 10000000ULL) * 100;
}

}  // namespace vxa
