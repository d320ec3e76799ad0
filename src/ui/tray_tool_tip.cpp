#include "ui/tray_tool_tip.h"

namespace vxa {

std::string cutText(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the
  // character that straddles the limit, and cut before it.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string trayToolTipText(const std::string& text) { return cutText(text, kToolTipLength); }

std::string trayProgressText(const std::string& toolTip, int percent) {
  return cutText(toolTip, kProgressTextLength) + " " + std::to_string(percent) + "%";
}

}  // namespace vxa
