#include "ui/tray_tool_tip.h"

namespace vxa {

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the sequence a lead byte starts (1 for ASCII and for bytes that
// lead no sequence).
size_t sequenceLength(char lead) {
  const unsigned char c = static_cast<unsigned char>(lead);
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string cutText(const std::string& text, size_t maxBytes) {
  size_t end = text.size() <= maxBytes ? text.size() : maxBytes;
  // The last character before the cut starts at most three continuation
  // bytes back; it stays only when all of its bytes lie before the cut.
  size_t start = end;
  while (start > 0 && end - start < 3 && isContinuation(text[start - 1])) --start;
  if (start > 0) {
    --start;
    if (start + sequenceLength(text[start]) > end) end = start;
  }
  return text.substr(0, end);
}

std::string trayToolTipText(const std::string& text) { return cutText(text, kToolTipLength); }

std::string trayProgressText(const std::string& toolTip, int percent) {
  return cutText(toolTip, kProgressTextLength) + " " + std::to_string(percent) + "%";
}

}  // namespace vxa
