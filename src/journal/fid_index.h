#pragma once
// The FID index of the local tree: FID -> slot of the tree's node, in one
// array of 4-byte buckets (open addressing, linear probing, at most three
// quarters full). A bucket holds only the slot (plus one; 0 is empty); the
// FID of a slot is read from the tree through fidOf, so an entry costs 4 to
// 10 bytes instead of a hash node of its own.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxa {

class FidIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  size_t size() const { return size_; }
  void clear() {
    buckets_.clear();
    buckets_.shrink_to_fit();
    size_ = 0;
  }

  // The slot of fid, or kNone.
  template <class FidOf>
  uint32_t find(int32_t fid, const FidOf& fidOf) const {
    if (buckets_.empty()) return kNone;
    for (size_t i = home(fid);; i = next(i)) {
      const uint32_t b = buckets_[i];
      if (b == 0) return kNone;
      if (fidOf(b - 1) == fid) return b - 1;
    }
  }

  // Adds fid -> slot; fid must not be in the index yet.
  template <class FidOf>
  void insert(int32_t fid, uint32_t slot, const FidOf& fidOf) {
    if ((size_ + 1) * 4 > buckets_.size() * 3) grow(fidOf);
    size_t i = home(fid);
    while (buckets_[i] != 0) i = next(i);
    buckets_[i] = slot + 1;
    ++size_;
  }

  template <class FidOf>
  void erase(int32_t fid, const FidOf& fidOf) {
    if (buckets_.empty()) return;
    size_t i = home(fid);
    for (;; i = next(i)) {
      if (buckets_[i] == 0) return;
      if (fidOf(buckets_[i] - 1) == fid) break;
    }
    // Shift later buckets of the same run back into the hole, so that no
    // lookup stops early at it.
    for (size_t j = next(i);; j = next(j)) {
      if (buckets_[j] == 0) break;
      const size_t k = home(fidOf(buckets_[j] - 1));
      const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (stays) continue;
      buckets_[i] = buckets_[j];
      i = j;
    }
    buckets_[i] = 0;
    --size_;
  }

 private:
  size_t home(int32_t fid) const {
    return static_cast<size_t>((static_cast<uint32_t>(fid) * 2654435769u) >> (32 - bits_));
  }
  size_t next(size_t i) const { return (i + 1) & (buckets_.size() - 1); }

  template <class FidOf>
  void grow(const FidOf& fidOf) {
    std::vector<uint32_t> old;
    old.swap(buckets_);
    bits_ = old.empty() ? 4 : bits_ + 1;
    buckets_.assign(size_t{1} << bits_, 0);
    for (uint32_t b : old) {
      if (b == 0) continue;
      size_t i = home(fidOf(b - 1));
      while (buckets_[i] != 0) i = next(i);
      buckets_[i] = b;
    }
  }

  std::vector<uint32_t> buckets_;
  size_t size_ = 0;
  int bits_ = 0;
};

}  // namespace vxa
