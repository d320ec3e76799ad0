/*
 * Checks, cuts and builds UTF-8 text. utf8SequenceLength decodes one sequence and rejects
 * malformed ones; isValidUtf8 and utf8CutLength walk a text with it. appendUtf8 encodes a code
 * point.
 */
#include "siteapi/utf8_text.h"

namespace vxa {

size_t utf8SequenceLength(std::string_view text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t smallest;
  // The lead byte's high bits give the length and the smallest code point that length may carry;
  // anything below that is an overlong form.
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    smallest = 0x10000;
  } else {
    return 0;  // a continuation byte, or F8 to FF, which never lead
  }
  // Catches a lead byte whose continuation bytes run past the end of the text.
  if (text.size() - at < length) return 0;
  // Keeps the lead's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07 for four.
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // For example C0 80 decodes to 0, which is below 0x80, so it is rejected as overlong; C3 A9
  // gives 0xE9 and length 2.
  if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool isValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

size_t utf8CutLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  size_t fits = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8SequenceLength(text, at);
    // A byte that starts no well-formed sequence advances by one, so it counts as its own
    // character and the loop always moves forward.
    at += length == 0 ? 1 : length;
    // With maxBytes 3 and "aé€", 'a' ends at 1, 'é' ends at 3, and '€' would end at 6, so 3 is
    // returned.
    if (at > maxBytes) break;
    fits = at;
  }
  return fits;
}

bool appendUtf8(std::string& out, uint32_t codePoint) {
  // Checked before anything is written, so out is unchanged on false.
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return true;
}

}  // namespace vxa
