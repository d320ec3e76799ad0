/*
 * Writes and reads key-file lines made of a label, one space and a fixed number of bytes in hex.
 */
#include "update/signature/labelled_hex.h"

#include "update/signature/hex_text.h"

namespace vxa {

std::string labelledHex(const std::string& label, const std::string& bytes) {
  return label + " " + toHex(bytes) + "\n";
}

bool readLabelledHex(const std::string& text, const std::string& label, std::size_t size,
                     const std::string& what, std::string& bytes, std::string& err) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  const std::size_t last = text.find_last_not_of(blanks);
  const std::string line = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  std::string decoded;
  // The length test comes first, so line[label.size()] is in range. With label "key" and size 32,
  // the line must be 3 + 1 + 64 = 68 characters. On any failure bytes is left unchanged.
  if (line.size() != label.size() + 1 + 2 * size || line.compare(0, label.size(), label) != 0 ||
      line[label.size()] != ' ' || !fromHex(line.substr(label.size() + 1), decoded)) {
    err = "not " + what + " (expected \"" + label + "\" and " + std::to_string(2 * size) +
          " hexadecimal digits)";
    return false;
  }
  bytes = std::move(decoded);
  return true;
}

}  // namespace vxa
