/*
 * Formats status messages into a fixed buffer and splits them back into key/value pairs.
 * FormatStatus uses withoutCutCharacter to trim an overlong result so that no partial UTF-8
 * sequence remains. ParseStatusMessage walks the delimiters token by token.
 */
#include "sync/status_message.h"

#include <cstdarg>
#include <cstdio>

namespace vxa {
namespace {

// Length of text once a UTF-8 sequence cut short at its end is removed.
size_t withoutCutCharacter(const char* text, size_t length) {
  auto isContinuation = [&](size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  size_t trailing = 0;
  while (trailing < 3 && trailing < length && isContinuation(length - trailing - 1)) ++trailing;
  // If every byte is a continuation there is no lead to judge, so the length stays.
  if (trailing == length) return length;
  const size_t leadAt = length - trailing - 1;
  const unsigned char lead = static_cast<unsigned char>(text[leadAt]);
  size_t need = 1;
  if ((lead & 0xE0) == 0xC0) need = 2;
  else if ((lead & 0xF0) == 0xE0) need = 3;
  else if ((lead & 0xF8) == 0xF0) need = 4;
  // Example: a three-byte lead followed by one continuation at the end gives trailing 1 and need
  // 3, so the length drops to the lead's index; a complete sequence or an ASCII byte keeps the
  // length.
  return trailing + 1 < need ? leadAt : length;
}

}  // namespace

std::string FormatStatus(const char* format, ...) {
  char buffer[kStatusMessageSize];
  va_list args;
  va_start(args, format);
  const int wanted = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A formatting error yields an empty message.
  if (wanted < 0) return {};
  size_t length = static_cast<size_t>(wanted);
  // vsnprintf returns the untruncated length, so a value at or above the buffer size means the
  // text was cut at sizeof buffer - 1 bytes.
  if (length >= sizeof buffer) length = withoutCutCharacter(buffer, sizeof buffer - 1);
  return std::string(buffer, length);
}

StatusPairs ParseStatusMessage(std::string_view message) {
  StatusPairs pairs;
  std::string key;
  bool haveKey = false;
  size_t pos = 0;
  while (pos < message.size()) {
    const size_t begin = message.find_first_not_of("*|", pos);
    if (begin == std::string_view::npos) break;
    size_t end = message.find_first_of("*|", begin);
    if (end == std::string_view::npos) end = message.size();
    std::string token(message.substr(begin, end - begin));
    if (!haveKey) {
      key = std::move(token);
      haveKey = true;
    } else {
      pairs[key] = std::move(token);
      haveKey = false;
    }
    pos = end;
  }
  return pairs;
}

}  // namespace vxa
