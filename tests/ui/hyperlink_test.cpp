// The non-graphical half of the link control: which targets are opened, the
// browser command fallback, command lines, error texts and fitting the
// control to its text. Opening runs real programs: small scripts that stand
// in for xdg-open and the browser and record what they were given.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/hyperlink_command_line.h"
#include "ui/hyperlink_errors.h"
#include "ui/hyperlink_geometry.h"
#include "ui/hyperlink_opener.h"
#include "ui/hyperlink_target.h"
#include "ui_test_support.h"

namespace vxa {
namespace {

using ::testing::ElementsAre;
using test::readFile;
using test::TempDir;
using test::waitUntil;
using test::writeScript;

// Each listed code maps to a fixed text, and codes with no text of their own, here 33 and 7, get
// "Unknown Error (n) occurred." with the number filled in.
TEST(HyperlinkErrors, TextsForShellCodes) {
  const std::pair<int, std::string> cases[] = {
      {0, "The operating system is out\nof memory or resources."},
      {2, "The specified file was not found."},
      {26, "A sharing violation occurred. "},
      {31, "There is no application associated\nwith the given filename extension."},
      {32, "The specified dynamic-link library was not found."},
      {33, "Unknown Error (33) occurred."},
      {7, "Unknown Error (7) occurred."},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(hyperlinkErrorText(code), text) << code;
  // hyperlinkErrorMessage puts "Unable to open hyperlink:" and a blank line before the code's
  // text, and keeps the trailing blank of code 26's text.
  EXPECT_EQ(hyperlinkErrorMessage(26), "Unable to open hyperlink:\n\nA sharing violation occurred. ");
  // rfind starting at position 0 can only match at the front, so this checks only that the refusal
  // message starts with the shared prefix and leaves the rest of its text open.
  EXPECT_EQ(hyperlinkErrorMessage(kLinkTargetRefused).rfind("Unable to open hyperlink:\n\n", 0), 0u);
}

TEST(HyperlinkTarget, OnlyWebAndMailAddressesAreOpened) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"http://example.test/a", "http://example.test/a"},
      {"HTTPS://example.test", "HTTPS://example.test"},
      {"mailto:help@example.test?SUBJECT=x%20y", "mailto:help@example.test?SUBJECT=x%20y"},
      {"www.example.test/retail/sync.jsp", "http://www.example.test/retail/sync.jsp"},
      {"localhost:8080/status", "http://localhost:8080/status"},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"ftp://example.test/", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"--help", std::nullopt},
      {"http://a\nb", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [target, expected] : cases) EXPECT_EQ(linkTargetToOpen(target), expected) << target;
}

TEST(HyperlinkCommandLine, BrowserCommandIsCutAtItsPlaceholder) {
  using Words = std::vector<std::string>;
  const std::string url = "http://example.test/x";
  // The quoted program path keeps its blank inside one word, the quotes around %1 are removed, and
  // every word after the placeholder is dropped.
  EXPECT_EQ(browserCommand("\"/opt/web browser/run\" -new \"%1\" -extra", url),
            Words({"/opt/web browser/run", "-new", url}));
  // "--tail" comes after the placeholder, so it is cut off.
  EXPECT_EQ(browserCommand("browser %1 --tail", url), Words({"browser", url}));
  // With no placeholder, the URL is added as the last word after the existing ones.
  EXPECT_EQ(browserCommand("browser --window", url), Words({"browser", "--window", url}));
  // 520 bytes hold the command, a blank, the URL and the final zero byte.
  EXPECT_TRUE(browserCommand(std::string(10, 'b'), std::string(508, 'u')).has_value());
  // 10 + 1 + 509 + 1 = 521 bytes, one more than the 520 that fit, so no command is made.
  EXPECT_FALSE(browserCommand(std::string(10, 'b'), std::string(509, 'u')).has_value());
  // Only the placeholder is there, so no program word comes before it.
  EXPECT_FALSE(browserCommand("\"%1\"", url).has_value());  // no program left
}

TEST(HyperlinkCommandLine, TemplateValuesStayOneWord) {
  using Words = std::vector<std::string>;
  // The blanks and the semicolon in the value stay inside one argument, so nothing after the
  // semicolon becomes a word of its own.
  EXPECT_EQ(expandCommandTemplate("xdg-open %s", "/home/u/My Files; rm -rf x"),
            Words({"xdg-open", "/home/u/My Files; rm -rf x"}));
  // %s is replaced inside a larger word, %% becomes a single %, and the double-quoted title stays
  // one word without its quotes.
  EXPECT_EQ(expandCommandTemplate("filer --root=%s --title \"100%% sync\"", "/h"),
            Words({"filer", "--root=/h", "--title", "100% sync"}));
  // Single quotes group words, a backslash escapes a double quote inside double quotes and a blank
  // outside them, and runs of blanks before, between and after words are dropped.
  EXPECT_EQ(splitCommandLine("  a 'b c' \"d\\\"e\" f\\ g  "), Words({"a", "b c", "d\"e", "f g"}));
  // A string of blanks alone yields no words.
  EXPECT_TRUE(splitCommandLine("   ").empty());
}

TEST(HyperlinkGeometry, FitsTheRectangleToTheTextByAlignment) {
  struct Case {
    LinkHAlign align;
    bool vcentre;
    LinkRect expected;
  };
  const LinkRect r{10, 20, 210, 60};  // 200 wide, 40 high
  const Case cases[] = {
      {LinkHAlign::Left, false, {10, 20, 60, 32}},
      {LinkHAlign::Right, false, {160, 20, 210, 32}},
      {LinkHAlign::Center, false, {85, 20, 135, 32}},
      {LinkHAlign::Left, true, {10, 34, 60, 46}},
  };
  // Worked for a 50 x 12 text in the 200 x 40 rectangle: right alignment puts the left edge at 210
  // - 50 = 160, centring puts it at 10 + (200 - 50) / 2 = 85, and vertical centring puts the top
  // at 20 + (40 - 12) / 2 = 34. Without vertical centring the top stays 20 and the height shrinks
  // to 12.
  for (const Case& c : cases) EXPECT_EQ(fitLinkRectToText(r, 50, 12, c.align, c.vcentre), c.expected);
}

// Stand-ins for xdg-open and the browser in a folder of their own.
class GotoUrlTest : public ::testing::Test {
 protected:
  // An opener that records its arguments and exits with `code`.
  std::string opener(int code) {
    // Later calls write the script again at the same path, so only the last exit code counts.
    const std::string path = dir_.file("opener");
    // The script writes each argument on its own line into opener.args, so the file shows how the
    // arguments were split.
    writeScript(path, "printf '%s\\n' \"$@\" > " + dir_.file("opener.args") + "\nexit " + std::to_string(code));
    return path;
  }
  std::string browser() {
    // The blank in the file name checks that a program path containing a blank survives quoting in
    // the browser command.
    const std::string path = dir_.file("web browser");
    // Writing to a temporary file and then moving it into place makes browser.args appear only
    // when it is complete, so a poll that sees it non-empty reads all of it.
    writeScript(path, "printf '%s\\n' \"$@\" > " + dir_.file("browser.args.tmp") + "\nmv " +
                          dir_.file("browser.args.tmp") + " " + dir_.file("browser.args"));
    return path;
  }
  std::string recorded(const std::string& name) { return readFile(dir_.file(name)); }

  TempDir dir_;
};

TEST_F(GotoUrlTest, TheDesktopOpenerGetsTheAddress) {
  LinkOpenerEnvironment env;
  env.desktopOpener = opener(0);
  // Exit code 0 from the opener is reported as kLinkOpened, and the address is the opener's only
  // argument.
  EXPECT_EQ(gotoUrl("http://example.test/page", env), kLinkOpened);
  EXPECT_EQ(recorded("opener.args"), "http://example.test/page\n");
}

TEST_F(GotoUrlTest, WhenTheOpenerFailsTheBrowserCommandGetsTheAddressForItsPlaceholder) {
  LinkOpenerEnvironment env;
  env.desktopOpener = opener(3);
  env.browser = "'" + browser() + "' --new-window \"%1\"";
  EXPECT_EQ(gotoUrl("www.example.test/help", env), kLinkOpened);
  // The browser may still be writing its record when gotoUrl returns, so the test polls for it.
  ASSERT_TRUE(waitUntil([&] { return !recorded("browser.args").empty(); }));
  EXPECT_EQ(recorded("browser.args"), "--new-window\nhttp://www.example.test/help\n");
}

TEST_F(GotoUrlTest, WithoutOpenerAndBrowserTheStartFailureIsReported) {
  LinkOpenerEnvironment env;
  // An opener program that does not exist cannot start, and with no browser set that start failure
  // is the result.
  env.desktopOpener = dir_.file("missing-opener");
  EXPECT_EQ(gotoUrl("http://example.test/", env), 2);  // "The specified file was not found."
  env.desktopOpener = opener(3);
  // The opener runs but exits with 3, and with no browser to fall back on the result is 31.
  EXPECT_EQ(gotoUrl("http://example.test/", env), 31);
  env.browser = dir_.file("missing-browser");
  // When the fallback browser cannot start either, the result is 2 again.
  EXPECT_EQ(gotoUrl("http://example.test/", env), 2);
}

TEST_F(GotoUrlTest, RefusedTargetsStartNothing) {
  LinkOpenerEnvironment env;
  env.desktopOpener = opener(0);
  env.browser = browser();
  // Refused targets return kLinkTargetRefused before either program runs, so neither record file
  // exists afterwards.
  EXPECT_EQ(gotoUrl("file:///etc/passwd", env), kLinkTargetRefused);
  EXPECT_EQ(gotoUrl("-x", env), kLinkTargetRefused);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("opener.args")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("browser.args")));
}

}  // namespace
}  // namespace vxa
