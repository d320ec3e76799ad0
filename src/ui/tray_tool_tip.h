#pragma once
// The texts of the tray tool-tip. The tool-tip holds at most 63 characters;
// a progress report shows the first 58 characters of it, a blank and the
// percentage ("%.58s %d%%"), so the number always fits.
//
// Lengths count bytes, as the stored text is a byte string. A cut never
// splits a UTF-8 sequence: it ends before a character that would not fit.
// A text that already ends inside a character (a name cut by bytes before it
// got here) loses that incomplete character too. Other bytes pass unchanged,
// also bytes that are not UTF-8, except one at the very end that looks like
// the start of a character cut short.

#include <cstddef>
#include <string>

namespace vxa {

inline constexpr size_t kToolTipLength = 63;
inline constexpr size_t kProgressTextLength = 58;

// The longest prefix of text of at most maxBytes bytes that does not end
// inside a UTF-8 character.
std::string cutText(const std::string& text, size_t maxBytes);

// The tool-tip as stored: the first 63 characters.
std::string trayToolTipText(const std::string& text);

// The tool-tip shown for a progress report of the stored tool-tip.
std::string trayProgressText(const std::string& toolTip, int percent);

}  // namespace vxa
