#pragma once
// The children of one local tree node: slots in a single heap block laid out
// as [size, capacity, slots...]. It takes 8 bytes in the node and no block
// at all while empty, which most nodes (files) are.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vxa {

class SlotList {
 public:
  SlotList() = default;
  SlotList(const SlotList& other) { *this = other; }
  SlotList& operator=(const SlotList& other);
  SlotList(SlotList&&) noexcept = default;
  SlotList& operator=(SlotList&&) noexcept = default;

  uint32_t size() const { return block_ ? block_[0] : 0; }
  bool empty() const { return size() == 0; }
  const uint32_t* begin() const { return block_ ? block_.get() + kHeader : nullptr; }
  const uint32_t* end() const { return begin() + size(); }

  // Inserts slot before position at (0 .. size()).
  void insert(size_t at, uint32_t slot);
  // Removes the slot at position at; the block goes with the last slot.
  void erase(size_t at);

 private:
  static constexpr uint32_t kHeader = 2;
  uint32_t capacity() const { return block_ ? block_[1] : 0; }

  std::unique_ptr<uint32_t[]> block_;
};

}  // namespace vxa
