/*
 * Splits a version text into tokens, reads each token as a bounded integer and compares the tokens
 * position by position with the running version's parts.
 */
#include "update/version_comparison.h"

#include <cctype>

namespace vxa {

std::vector<std::string> versionTokens(std::string_view text) {
  std::vector<std::string> tokens;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find_first_not_of(".,", pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(".,", start);
    if (end == std::string_view::npos) end = text.size();
    tokens.emplace_back(text.substr(start, end - start));
    // pos stops at the separator after the token, and the next find_first_not_of skips the whole
    // run, so "4,,2." gives only "4" and "2".
    pos = end;
  }
  return tokens;
}

int64_t versionTokenValue(std::string_view token) {
  constexpr int64_t kLimit = int64_t{1} << 40;
  size_t i = 0;
  while (i < token.size() && std::isspace(static_cast<unsigned char>(token[i]))) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  int64_t value = 0;
  for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i) {
    // Once value reaches 2^40, further digits are ignored, so a long digit run stays far inside
    // the int64 range.
    if (value < kLimit) value = value * 10 + (token[i] - '0');
  }
  return negative ? -value : value;
}

bool serverVersionIsNewer(const std::string& text, const uint16_t parts[4], bool forced) {
  if (text.size() > kMaxVersionTextLength) return false;
  const std::vector<std::string> tokens = versionTokens(text);
  for (size_t i = 0; i < tokens.size() && i < 4; ++i) {
    // A negative token never exceeds an unsigned part, and a token without leading digits reads as
    // 0.
    if (versionTokenValue(tokens[i]) > parts[3 - i]) return true;
  }
  return forced;
}

}  // namespace vxa
