// Tool-tip texts with names in UTF-8: cut to the tray's limits without
// splitting a character, and without passing on a character that an earlier
// byte cut left incomplete.

#include "ui/tray_tool_tip.h"

#include <gtest/gtest.h>

#include <string>

namespace vxa {
namespace {

const std::string kE = "\xC3\xA9";               // two bytes
const std::string kSun = "\xE6\x97\xA5";         // three bytes
const std::string kSmile = "\xF0\x9F\x98\x80";   // four bytes

TEST(TrayToolTipUtf8, CutsKeepWholeCharactersOnly) {
  struct Case {
    const char* what;
    std::string text;
    size_t limit;
    std::string expected;
  };
  const std::string a60(60, 'a');
  const Case cases[] = {
      {"names in other scripts pass unchanged", "Downloading " + kSun + kSmile + "e\xCC\x81", 63,
       "Downloading " + kSun + kSmile + "e\xCC\x81"},
      {"three-byte ends at the limit", a60 + kSun, 63, a60 + kSun},
      {"three-byte after one byte", a60 + "bb" + kSun, 63, a60 + "bb"},
      {"three-byte after two bytes", a60 + "b" + kSun, 63, a60 + "b"},
      {"four-byte ends at the limit", std::string(59, 'a') + kSmile, 63,
       std::string(59, 'a') + kSmile},
      {"four-byte after three bytes", a60 + kSmile, 63, a60},
      {"four-byte after one byte", std::string(62, 'a') + kSmile, 63, std::string(62, 'a')},
      {"combining mark after its letter is a character of its own", std::string(62, 'a') + "e\xCC\x81",
       63, std::string(62, 'a') + "e"},
      // A name cut by bytes before it came ("Downloading %.46s").
      {"short text ending in a cut character", "Downloading caf\xC3", 63, "Downloading caf"},
      {"short text ending in two bytes of four", "x" + kSmile.substr(0, 2), 63, "x"},
      // Bytes that are not UTF-8 pass as they are.
      {"Latin-1 byte", "caf\xE9.txt", 63, "caf\xE9.txt"},
      // ...except at the very end, where it looks like a character cut short.
      {"Latin-1 byte at the end", "caf\xE9", 63, "caf"},
      {"stray continuation bytes", std::string(70, '\x80'), 63, std::string(63, '\x80')},
  };
  for (const Case& c : cases) EXPECT_EQ(cutText(c.text, c.limit), c.expected) << c.what;
}

TEST(TrayToolTipUtf8, ProgressTextCutsTheToolTipOnACharacter) {
  // 57 ASCII bytes and then "é" across the 58-byte limit of the progress text.
  const std::string tip = trayToolTipText(std::string(57, 'p') + kE + "tail");
  EXPECT_EQ(tip, std::string(57, 'p') + kE + "tail");
  EXPECT_EQ(trayProgressText(tip, 42), std::string(57, 'p') + " 42%");
  EXPECT_EQ(trayProgressText("Publishing " + kSun + ".txt", 7), "Publishing " + kSun + ".txt 7%");
}

}  // namespace
}  // namespace vxa
