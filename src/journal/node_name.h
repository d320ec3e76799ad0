#pragma once
// The name of one local tree node (the text between two "/" of a path) in
// 16 bytes: up to 15 bytes of it in place, a longer one in a block of its
// exact length. A std::string takes 32 bytes for the same.

#include <array>
#include <cstdint>
#include <string_view>

namespace vxa {

class NodeName {
 public:
  NodeName() = default;
  explicit NodeName(std::string_view text) { assign(text); }
  NodeName(const NodeName& other) { assign(other.view()); }
  NodeName& operator=(const NodeName& other);
  NodeName(NodeName&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = {}; }
  NodeName& operator=(NodeName&& other) noexcept;
  ~NodeName() { release(); }

  std::string_view view() const;
  void assign(std::string_view text);

 private:
  // In place: bytes 0-14 the name, byte 15 its length. In a block: byte 15
  // is kInBlock, bytes 0-7 the block's address, bytes 8-11 the length.
  static constexpr unsigned char kInBlock = 0xff;
  static constexpr size_t kInPlace = 15;
  bool inBlock() const { return static_cast<unsigned char>(bytes_[15]) == kInBlock; }
  void release();

  std::array<char, 16> bytes_{};
};

}  // namespace vxa
