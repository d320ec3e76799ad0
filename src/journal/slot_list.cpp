/*
 * Keeps the slots in one heap block whose first two words hold the size and the capacity; a null
 * block_ means empty. Copying allocates exactly size slots. Insert reallocates when the block is
 * full and shifts the tail up, and erase shifts it down and frees the block once the last slot
 * goes.
 */
#include "journal/slot_list.h"

#include <algorithm>

namespace vxa {

SlotList& SlotList::operator=(const SlotList& other) {
  if (this == &other) return *this;
  const uint32_t n = other.size();
  if (n == 0) {
    block_.reset();
    return *this;
  }
  // Capacity equals size here, so the copy's next insert reallocates.
  auto block = std::make_unique<uint32_t[]>(kHeader + n);
  block[0] = n;
  block[1] = n;
  std::copy(other.begin(), other.end(), block.get() + kHeader);
  block_ = std::move(block);
  return *this;
}

void SlotList::insert(size_t at, uint32_t slot) {
  const uint32_t n = size();
  if (n == capacity()) {
    // Grows by half (at least 4), so a large folder wastes at most a third.
    const uint32_t room = std::max<uint32_t>(4, n + n / 2);
    auto block = std::make_unique<uint32_t[]>(kHeader + room);
    block[1] = room;
    if (n != 0) std::copy(begin(), end(), block.get() + kHeader);
    block_ = std::move(block);
  }
  uint32_t* slots = block_.get() + kHeader;
  // copy_backward, because the ranges overlap and move right; copying forward would overwrite
  // slots before they are moved.
  std::copy_backward(slots + at, slots + n, slots + n + 1);
  slots[at] = slot;
  block_[0] = n + 1;
}

void SlotList::erase(size_t at) {
  const uint32_t n = size();
  if (n == 1) {
    block_.reset();
    return;
  }
  uint32_t* slots = block_.get() + kHeader;
  std::copy(slots + at + 1, slots + n, slots + at);
  block_[0] = n - 1;
}

}  // namespace vxa
