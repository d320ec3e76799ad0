#pragma once
// Byte buffers for answer and file bytes. PlainBuffer keeps bytes as they
// come; ScrambleBuffer XORs each byte with the key character at (bytes held
// so far modulo key length), so the key position runs on across appends
// and starts at 0 for every buffer. The XOR undoes itself: scrambling
// scrambled bytes again with the same key gives the original bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace vxa {

// The running repeating-key XOR, for streams that never sit in one buffer.
class Scrambler {
 public:
  explicit Scrambler(std::string key) : key_(std::move(key)) {}
  // XORs `count` bytes in place and advances the key position. An empty
  // key leaves the bytes unchanged.
  void apply(char* data, size_t count);

 private:
  std::string key_;
  size_t position_ = 0;
};

class ByteBuffer {
 public:
  virtual ~ByteBuffer() = default;
  virtual void append(const char* data, size_t count) = 0;
  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }
  size_t length() const { return bytes_.size(); }
  void reserve(size_t capacity) { bytes_.reserve(capacity); }

 protected:
  std::string bytes_;
};

class PlainBuffer : public ByteBuffer {
 public:
  void append(const char* data, size_t count) override { bytes_.append(data, count); }
};

class ScrambleBuffer : public ByteBuffer {
 public:
  explicit ScrambleBuffer(std::string key) : scrambler_(std::move(key)) {}
  void append(const char* data, size_t count) override;

 private:
  Scrambler scrambler_;
};

}  // namespace vxa
