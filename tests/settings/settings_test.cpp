/*
 * Tests the settings layer: a codec that writes each password character as three decimal digits
 * and reads them back, a SettingsStore of named text, flag and number values kept in a file, and
 * an InitialSettingsFile read from name=value lines. Each fixture gets a fresh TempDir, so every
 * test starts with no file on disk.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "settings/initial_settings_file.h"
#include "settings/password_codec.h"
#include "settings/settings_store.h"

namespace vxa {
namespace {

// Each group is the character XOR (65 + its position). In "abc" the growing key and the growing
// character give the same 32 three times, while a repeated character gives a different group at
// each position.
TEST(PasswordCodec, EncodesEachCharacterAsThreeDigits) {
  struct Case {
    const char* plain;
    const char* stored;
  } cases[] = {
      {"abc", "032032032"},        // 97^65, 98^66, 99^67
      {"", ""},
      {"A", "000"},                // 65^65
      {"AAAA", "000003002005"},    // 65^65, 65^66, 65^67, 65^68
      {"~", "063"},                // 126^65
  };
  for (const auto& c : cases) {
    auto enc = encodePassword(c.plain);
    ASSERT_TRUE(enc.has_value()) << c.plain;
    EXPECT_EQ(*enc, c.stored) << c.plain;
    EXPECT_EQ(decodePassword(c.stored), c.plain) << c.plain;
  }
}

// Values 1 to 127, each at its own position, give 127 characters and 381 digits, so every storable
// byte is round-tripped under a different key.
TEST(PasswordCodec, RoundTripsEveryStorableCharacterAtEveryPosition) {
  std::string all;
  for (int ch = 1; ch < 128; ++ch) all += static_cast<char>(ch);
  auto enc = encodePassword(all);
  ASSERT_TRUE(enc.has_value());
  EXPECT_EQ(enc->size(), all.size() * 3);
  EXPECT_EQ(decodePassword(*enc), all);
}

// Bytes of 128 and above, such as those of multi-byte UTF-8 text, make encoding return no value.
// Text that is not whole groups of three digits decodes to the empty string rather than to part of
// a password: 8 or 7 digits, letters, or a minus sign.
TEST(PasswordCodec, RefusesWhatTheFormatCannotHoldAndReadsBadTextAsEmpty) {
  EXPECT_FALSE(encodePassword("caf\xc3\xa9").has_value());
  EXPECT_FALSE(encodePassword(std::string(1, '\x80')).has_value());
  for (const char* bad : {"03203203", "0320320", "abcdef", "03-032032"}) EXPECT_EQ(decodePassword(bad), "") << bad;
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  SettingsStore store{dir / "key.conf"};
};

// Reads of absent names return false and leave the caller's variable as it was. A stored number
// then reads as a flag, where 5 is nonzero, and as its decimal text.
TEST_F(SettingsStoreTest, TypedReadsAndMissingValues) {
  std::string text = "untouched";
  bool flag = true;
  uint32_t number = 42;
  EXPECT_FALSE(store.readText("LoginID", text));
  EXPECT_FALSE(store.readFlag("AutoSync", flag));
  EXPECT_FALSE(store.readNumber("Synchronize", number));
  EXPECT_EQ(text, "untouched");
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, 42u);

  store.writeFlag("AutoSync", true);
  store.writeNumber("Synchronize", 7200);
  store.writeNumber("KeepVersions", 5);
  ASSERT_TRUE(store.readFlag("AutoSync", flag));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(store.readFlag("KeepVersions", flag));
  EXPECT_TRUE(flag) << "any nonzero number reads as true";
  ASSERT_TRUE(store.readNumber("Synchronize", number));
  EXPECT_EQ(number, 7200u);
  ASSERT_TRUE(store.readText("Synchronize", text));
  EXPECT_EQ(text, "7200");
}

// The third argument decides: false keeps an existing value, true replaces it.
TEST_F(SettingsStoreTest, WritingWithoutOverwriteNeverChangesAUserValue) {
  store.writeText("Title", "Mine", true);
  store.writeText("Title", "Default", false);
  std::string t;
  ASSERT_TRUE(store.readText("Title", t));
  EXPECT_EQ(t, "Mine");
  store.writeText("Title", "Theirs", true);
  ASSERT_TRUE(store.readText("Title", t));
  EXPECT_EQ(t, "Theirs");
}

TEST_F(SettingsStoreTest, TextsOfAnyLengthReadBackWhole) {
  // A deep folder path in UTF-8, with characters the file format escapes,
  // several KiB long: read back byte for byte, never cut or refused.
  std::string path = "/home/u/\"quoted\" \\ tab\there";
  while (path.size() < 6000) path += "/Dossier d'\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x93\x81";
  const std::pair<std::string, std::string> values[] = {
      {"RootDir", path},
      {"Exactly4096", std::string(4096, 'x')},
      {"Long", std::string(20000, 'y')},
  };
  // The path grows past 6000 bytes, and the other two values sit exactly on 4096 and far past it;
  // each must be written without refusal.
  for (const auto& [name, text] : values) ASSERT_TRUE(store.writeText(name, text)) << name;
  for (const auto& [name, text] : values) {
    // The "kept" preset shows whether a successful read really replaced the variable.
    std::string t = "kept";
    EXPECT_TRUE(store.readText(name, t)) << name;
    EXPECT_EQ(t, text) << name;
  }
  // A second store on the same file sees the same, as another process would.
  SettingsStore again{dir / "key.conf"};
  std::string t;
  ASSERT_TRUE(again.readText("RootDir", t));
  EXPECT_EQ(t, path);
}

TEST_F(SettingsStoreTest, RemoveDeletesTheValue) {
  store.writeFlag("ForceRetrieve", true);
  store.remove("ForceRetrieve");
  EXPECT_FALSE(store.exists("ForceRetrieve"));
  store.remove("ForceRetrieve");  // removing twice is harmless
}

class InitialSettingsFileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  InitialSettingsFile file{dir / "init.roo"};
  // Each write truncates and rewrites the whole file, so one case never sees another's lines.
  void write(const std::string& text) { std::ofstream(dir / "init.roo") << text; }
};

TEST_F(InitialSettingsFileTest, TextValuesAreFoundTrimmedAndMatchedWithoutCase) {
  write("siteNAME=  other  \nURL =ignored.example\nLoginID=\nRootDir==/home/u/sync= tail\n");
  struct Case {
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {"SiteName", true, "other"},           // case-insensitive key, value trimmed
      {"URL", false, "before"},              // a blank before "=" prevents the match
      {"LoginID", true, ""},                 // empty value replaces with empty text
      {"RootDir", true, "/home/u/sync"},     // runs of "=" separate like one; value ends at the next "="
      {"Password", false, "before"},
  };
  for (const auto& c : cases) {
    // The "before" preset shows that only the two names not found leave the variable untouched; a
    // found empty value replaces it.
    std::string v = "before";
    EXPECT_EQ(file.readText(c.name, v), c.found) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
}

// "AutoSync=" is found and reads false, like 0, with or without a final newline. 12 reads true,
// like 1. A file holding only Other leaves the flag at its starting true.
TEST_F(InitialSettingsFileTest, FlagsFollowTheDecimalValue) {
  struct Case {
    const char* line;
    bool found, flag;
  } cases[] = {{"AutoSync=1\n", true, true},
               {"AutoSync=0\n", true, false},
               {"AutoSync=\n", true, false},
               {"AutoSync=", true, false},
               {"AutoSync=12\n", true, true},
               {"Other=1\n", false, true}};
  for (const auto& c : cases) {
    write(c.line);
    bool flag = true;
    EXPECT_EQ(file.readFlag("AutoSync", flag), c.found) << c.line;
    EXPECT_EQ(flag, c.flag) << c.line;
  }
}

TEST_F(InitialSettingsFileTest, MissingFileAndLongLinesAreHandled) {
  // With no file yet the read fails and v keeps "kept".
  std::string v = "kept";
  EXPECT_FALSE(file.readText("LoginID", v));
  EXPECT_EQ(v, "kept");

  // A RootDir of 600 characters (7 + 49 * 12 + 5), some of them two-byte
  // UTF-8, between other lines: read whole.
  std::string root = "/home/u";
  for (int i = 0; i < 49; ++i) root += "/Dossier-\xC3\xA9t\xC3\xA9";
  root += "/last";
  // The 600 characters are 7 + 49 × 12 + 5. Each segment holds two characters of two bytes, so the
  // string is 600 + 98 = 698 bytes. The file uses CRLF endings, and each value must come back
  // without the carriage return.
  ASSERT_EQ(root.size(), 600u + 49 * 2);
  write("SiteName=site\r\nRootDir=" + root + "\r\nLoginID=bob\r\n");
  EXPECT_TRUE(file.readText("RootDir", v));
  EXPECT_EQ(v, root);
  EXPECT_TRUE(file.readText("LoginID", v));
  EXPECT_EQ(v, "bob");

  // Text that only looks like a setting inside a long line is part of that
  // line, not a setting of its own.
  write("Description=" + std::string(200, 'x') + " LoginID=mallory\n");
  v = "kept";
  // Description's value ends at the next "=", so it reads as the 200 x's, a space and "LoginID".
  // LoginID itself is not found because it stands inside another line.
  EXPECT_FALSE(file.readText("LoginID", v));
  EXPECT_EQ(v, "kept");
  EXPECT_TRUE(file.readText("Description", v));
  EXPECT_EQ(v, std::string(200, 'x') + " LoginID");
}

}  // namespace
}  // namespace vxa
