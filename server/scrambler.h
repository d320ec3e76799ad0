#pragma once
// Repeating-key XOR with a position that runs on across calls, starting at
// the key's first character. Encrypted calls scramble their answers and file
// bytes with the call's "generatedPassword"; the same step undoes it. An
// empty key leaves bytes unchanged (calls made without encryption).

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxa {

class Scrambler {
 public:
  explicit Scrambler(std::string key, uint64_t position = 0)
      : key_(std::move(key)), position_(position) {}

  void apply(char* data, std::size_t size);
  void apply(std::string& bytes) { apply(bytes.data(), bytes.size()); }

 private:
  std::string key_;
  uint64_t position_;
};

}  // namespace vxa
