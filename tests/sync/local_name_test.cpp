/*
 * Tests the name helpers. SafeLocalName keeps a server name as it is unless Linux cannot hold it:
 * it replaces slashes and NUL bytes with "_", prefixes "_" to empty, "." and "..", and cuts names
 * over kMaxLocalNameBytes on a character boundary while keeping the extension. ConflictCopyName
 * puts a time stamp before the extension and shortens only the stem. DownloadStagingName turns any
 * name into a fixed-length hashed name. IsLoopbackHost recognises loopback hosts with or without a
 * port or scheme.
 */
#include "sync/local_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sync/online_check.h"

namespace vxa {
namespace {

std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kSun = "\xE6\x97\xA5";           // a three-byte character
const std::string kSmile = "\xF0\x9F\x98\x80";     // a four-byte character

// What every local name must be: one path component Linux can hold.
void expectUsableOnLinux(const std::string& name) {
  EXPECT_FALSE(name.empty());
  EXPECT_NE(name, ".");
  EXPECT_NE(name, "..");
  EXPECT_LE(name.size(), kMaxLocalNameBytes);
  EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_EQ(name.find('\0'), std::string::npos);
}

TEST(SafeLocalNameTest, ServerNamesStayAsTheyAreWhereverLinuxAllowsThem) {
  struct Case {
    const char* what;
    std::string server;
    std::string local;
  };
  // Over-long names lose stem bytes: 252 a + ".txt" is 256 bytes, so one a goes. A name with only
  // a leading dot, or with an extension too long to leave room for a stem, is cut as a whole to
  // 255 bytes, as in "a." + 253 x. Slashes are replaced before the cut, giving "a_" + 249 b +
  // ".txt", which is 255 bytes.
  const std::vector<Case> cases = {
      {"plain", "report.txt", "report.txt"},
      {"colon and question mark", "Meeting: notes?.txt", "Meeting: notes?.txt"},
      {"characters other systems reserve", "\"*:<>?\\|", "\"*:<>?\\|"},
      {"markup", "a&b<c>\"q\".txt", "a&b<c>\"q\".txt"},
      {"accented Latin", "na\xC3\xAFve caf\xC3\xA9.txt", "na\xC3\xAFve caf\xC3\xA9.txt"},
      {"NFD", "e\xCC\x81.txt", "e\xCC\x81.txt"},
      {"CJK", kSun + kSun + ".txt", kSun + kSun + ".txt"},
      {"emoji", kSmile + ".png", kSmile + ".png"},
      {"blanks", " both ", " both "},
      {"three dots", "...", "..."},
      {"leading tilde", "~draft", "~draft"},
      {"not UTF-8", "caf\xE9", "caf\xE9"},
      {"255 bytes", repeated("a", 251) + ".txt", repeated("a", 251) + ".txt"},
      {"slash", "a/b", "a_b"},
      {"path", "../../etc/passwd", ".._.._etc_passwd"},
      {"NUL", std::string("nul\0byte", 8), "nul_byte"},
      {"empty", "", "_"},
      {"dot", ".", "_."},
      {"dot dot", "..", "_.."},
      {"256 bytes", repeated("a", 252) + ".txt", repeated("a", 251) + ".txt"},
      // Cut on a character boundary: 251 bytes of room hold 83 three-byte
      // characters, or 62 four-byte ones.
      {"long CJK", repeated(kSun, 90) + ".txt", repeated(kSun, 83) + ".txt"},
      {"long emoji", repeated(kSmile, 70) + ".jpeg", repeated(kSmile, 62) + ".jpeg"},
      {"long, no extension", repeated(kSun, 100), repeated(kSun, 85)},
      {"long, leading dot only", "." + repeated("h", 300), "." + repeated("h", 254)},
      {"extension too long to keep", "a." + repeated("x", 300), "a." + repeated("x", 253)},
      {"long with a slash", "a/" + repeated("b", 300) + ".txt", "a_" + repeated("b", 249) + ".txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> local = SafeLocalName(c.server);
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, c.local);
    // NeedsLocalMapping must be true exactly when the mapping changes the name: "a/b" needs it,
    // "..." does not.
    EXPECT_EQ(NeedsLocalMapping(c.server), c.local != c.server);
    expectUsableOnLinux(*local);
    // A local name maps to itself: mapping twice changes nothing.
    EXPECT_EQ(SafeLocalName(*local), local);
  }
}

// A time, together with the text ConflictCopyName is expected to insert for it.
struct Stamp {
  std::time_t when;
  std::string text;  // " (conflicted copy ...)"
};

Stamp december12() {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 12;
  when.tm_hour = 10;
  when.tm_min = 15;
  when.tm_sec = 30;
  // A tm_isdst of -1 makes mktime work out daylight saving itself, so the local time in the
  // expected text matches in any time zone.
  when.tm_isdst = -1;
  return {std::mktime(&when), " (conflicted copy 2026-12-12 101530)"};
}

TEST(ConflictCopyNameTest, StampGoesBeforeTheExtension) {
  const std::time_t t = december12().when;
  EXPECT_EQ(ConflictCopyName("name.ext", t), "name (conflicted copy 2026-12-12 101530).ext");
  // The stamp goes before the last dot only, and a leading dot as in ".hidden" does not count as
  // an extension.
  EXPECT_EQ(ConflictCopyName("a.tar.gz", t), "a.tar (conflicted copy 2026-12-12 101530).gz");
  EXPECT_EQ(ConflictCopyName("README", t), "README (conflicted copy 2026-12-12 101530)");
  EXPECT_EQ(ConflictCopyName(".hidden", t), ".hidden (conflicted copy 2026-12-12 101530)");
  EXPECT_EQ(ConflictCopyName("caf\xC3\xA9.txt", t),
            "caf\xC3\xA9 (conflicted copy 2026-12-12 101530).txt");
}

TEST(ConflictCopyNameTest, LongNamesLoseStemNeverTheStampOrExtension) {
  const Stamp stamp = december12();
  // With a 36-byte stamp and ".txt", 255 - 36 - 4 leaves 215 stem bytes, which is the "fits
  // exactly" case.
  ASSERT_EQ(stamp.text.size(), 36u);
  struct Case {
    const char* what;
    std::string name;
    std::string expected;
  };
  // "a." + 250 x is 252 bytes and fits on its own. With the stamp it is treated as having no
  // extension and is cut to 219 bytes, which is "a." + 217 x.
  const std::vector<Case> cases = {
      {"fits exactly", repeated("a", 215) + ".txt", repeated("a", 215) + stamp.text + ".txt"},
      {"one byte over", repeated("a", 216) + ".txt", repeated("a", 215) + stamp.text + ".txt"},
      {"255-byte name", repeated("a", 251) + ".txt", repeated("a", 215) + stamp.text + ".txt"},
      // 219 bytes of room: 73 three-byte characters, 54 four-byte ones.
      {"CJK without extension", repeated(kSun, 85), repeated(kSun, 73) + stamp.text},
      {"emoji with extension", repeated(kSmile, 60) + ".md",
       repeated(kSmile, 54) + stamp.text + ".md"},
      {"extension too long to keep", "a." + repeated("x", 250),
       "a." + repeated("x", 217) + stamp.text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = ConflictCopyName(c.name, stamp.when);
    EXPECT_EQ(copy, c.expected);
    expectUsableOnLinux(copy);
  }
}

TEST(DownloadStagingNameTest, ShortFixedLengthNameWhateverTheFinalName) {
  const std::vector<std::string> names = {
      "a.txt",          "b.txt",
      "",               repeated("a", 251) + ".txt",
      repeated(kSmile, 63) + ".md", repeated("n", 1000),
      "\xC3\xA9.txt",   "e\xCC\x81.txt",
  };
  std::set<std::string> seen;
  for (const std::string& name : names) {
    const std::string staging = DownloadStagingName(name);
    // The 14-byte prefix plus 16 lowercase hex digits makes the fixed length of 30 checked next.
    EXPECT_EQ(staging.rfind("~vxa-download-", 0), 0u) << staging;
    EXPECT_EQ(staging.size(), 30u) << staging;
    EXPECT_EQ(staging.find_first_not_of("0123456789abcdef", 14), std::string::npos) << staging;
    // The staging name depends on the name alone, so a repeated call must give the same result.
    EXPECT_EQ(DownloadStagingName(name), staging) << "the same name, the same staging name";
    seen.insert(staging);
  }
  // The empty name and both the NFC and NFD forms of é must each get a distinct staging name.
  EXPECT_EQ(seen.size(), names.size()) << "different names share a staging name";
  // The 64-bit FNV-1a of the name: a known value pins the function down.
  EXPECT_EQ(DownloadStagingName("a"), "~vxa-download-af63dc4c8601ec8c");
}

TEST(OnlineCheckTest, LoopbackHostsAreRecognised) {
  struct Case {
    std::string host;
    bool loopback;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true},        {"127.0.0.1:8630", true}, {"127.9.8.7:80", true},
      {"localhost", true},        {"LocalHost:1234", true}, {"[::1]:8080", true},
      {"::1", true},              {"10.0.0.1", false},      {"128.0.0.1", false},
      {"files.example:80", false}, {"", false},             {"[2001:db8::1]:80", false},
      {"https://127.0.0.1:8631", true}, {"HTTPS://localhost/", true}, {"https://[::1]", true},
      {"https://files.example", false},
  };
  // Loopback covers the whole 127 range, localhost in any letter case, and bracketed or bare ::1,
  // each with or without a port or an https scheme.
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
  // A loopback server is reachable however the interfaces look.
  EXPECT_TRUE(DefaultOnlineCheck("127.0.0.1:9")());
}

}  // namespace
}  // namespace vxa
