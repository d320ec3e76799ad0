#pragma once
// Counts the bytes a writer would append, without keeping them: the length
// of an answer before its first byte is sent.

#include <cstddef>
#include <string_view>

namespace vxa {

class TextLength {
 public:
  TextLength& append(std::string_view text) {
    size_ += text.size();
    return *this;
  }
  TextLength& operator+=(std::string_view text) { return append(text); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

}  // namespace vxa
