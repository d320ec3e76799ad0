/*
 * Converts between byte strings and hexadecimal text, two digits per byte, high nibble first.
 */
#include "update/signature/hex_text.h"

namespace vxa {
namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string toHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Iterating as unsigned char keeps b >> 4 within 0..15 for bytes above 0x7F.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

bool fromHex(const std::string& text, std::string& bytes) {
  if (text.size() % 2 != 0) return false;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = digitValue(text[i]), low = digitValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // "4A" gives 4 * 16 + 10 = 74. bytes is replaced only once every pair has decoded.
    out += static_cast<char>(high * 16 + low);
  }
  bytes = std::move(out);
  return true;
}

}  // namespace vxa
