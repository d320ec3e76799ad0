#pragma once
// The bytes of request bodies that the listener may hold in memory at once
// (RPC, key and download requests, read whole before they are answered).
// A connection reserves its announced length before it reads the body. The
// limit is read from the configuration at each reservation.

#include <atomic>
#include <cstdint>

namespace vxa {

class BodyBudget {
 public:
  explicit BodyBudget(const uint64_t& limit) : limit_(limit) {}

  // False when bytes do not fit beside what others hold.
  bool reserve(uint64_t bytes) {
    const uint64_t limit = limit_;
    uint64_t used = used_.load();
    do {
      if (bytes > limit || used > limit - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
  }
  void release(uint64_t bytes) { used_ -= bytes; }
  uint64_t used() const { return used_.load(); }

 private:
  const uint64_t& limit_;
  std::atomic<uint64_t> used_{0};
};

}  // namespace vxa
