#pragma once
// Where the transport takes a request body from: a known number of bytes
// handed out piece by piece, so that a large upload never sits in memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxa {

class BodySource {
 public:
  virtual ~BodySource() = default;
  // Total number of bytes the source hands out.
  virtual int64_t size() const = 0;
  // Copies the next bytes, at most `capacity`, into `buf`; *got is 0 only at
  // the end. False on a read failure.
  virtual bool read(char* buf, size_t capacity, size_t* got) = 0;
};

// A body held in memory by the caller; the bytes are not copied.
class MemoryBodySource : public BodySource {
 public:
  explicit MemoryBodySource(std::string_view bytes) : bytes_(bytes) {}
  int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
  bool read(char* buf, size_t capacity, size_t* got) override;

 private:
  std::string_view bytes_;
  size_t offset_ = 0;
};

}  // namespace vxa
