/*
 * Holds a name of up to 15 bytes inside bytes_, and a longer one in a heap block whose address and
 * length are packed into bytes_, with byte 15 telling the two layouts apart. assign builds the new
 * layout before release frees the old block. Copies go through assign, while moves take the 16
 * bytes and zero the source, so a block only ever has one owner to free it.
 */
#include "journal/node_name.h"

#include <cstring>

namespace vxa {

NodeName& NodeName::operator=(const NodeName& other) {
  if (this != &other) assign(other.view());
  return *this;
}

NodeName& NodeName::operator=(NodeName&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = other.bytes_;
    // The zeroed source reads as an empty in-place name (length byte 0), so its destructor frees
    // nothing.
    other.bytes_ = {};
  }
  return *this;
}

std::string_view NodeName::view() const {
  // The length byte is read unsigned, and an in-place length of 0 to 15 can never equal kInBlock.
  if (!inBlock()) return std::string_view(bytes_.data(), static_cast<unsigned char>(bytes_[15]));
  const char* block;
  uint32_t size;
  std::memcpy(&block, bytes_.data(), sizeof block);
  std::memcpy(&size, bytes_.data() + 8, sizeof size);
  return std::string_view(block, size);
}

void NodeName::assign(std::string_view text) {
  std::array<char, 16> fresh{};
  if (text.size() <= kInPlace) {
    // An empty view may hold no pointer at all, which memcpy must not get.
    if (!text.empty()) std::memcpy(fresh.data(), text.data(), text.size());
    fresh[15] = static_cast<char>(text.size());
  } else {
    // The block holds exactly the name's bytes, with no terminator.
    char* block = new char[text.size()];
    std::memcpy(block, text.data(), text.size());
    const auto size = static_cast<uint32_t>(text.size());
    std::memcpy(fresh.data(), &block, sizeof block);
    std::memcpy(fresh.data() + 8, &size, sizeof size);
    fresh[15] = static_cast<char>(kInBlock);
  }
  release();  // after the copy: text may lie in this name's own block
  bytes_ = fresh;
}

void NodeName::release() {
  if (!inBlock()) return;
  char* block;
  std::memcpy(&block, bytes_.data(), sizeof block);
  delete[] block;
  bytes_ = {};
}

}  // namespace vxa
