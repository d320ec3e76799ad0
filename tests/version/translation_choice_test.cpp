/*
 * Tests how a translation table is picked for the user's language, that the reader then answers
 * texts from that table, and how locale names and the LC_ALL, LC_MESSAGES and LANG variables
 * become a language identifier. chooseTranslation tries its rules in a fixed order, each rule over
 * the whole list, and falls back to the first entry.
 */
#include "version/translation_choice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "version/file_version_info.h"
#include "version/user_language.h"
#include "version_image_builder.h"

namespace vxa {
namespace {

// Packs an entry with the code page in the high 16 bits and the language in the low 16, so
// entry(0x0409, 1252) is 0x04E40409.
constexpr uint32_t entry(uint16_t language, uint16_t codePage) {
  return (uint32_t{codePage} << 16) | language;
}

TEST(TranslationChoice, RulesAreTriedInOrderOverTheWholeList) {
  struct Case {
    const char* name;
    std::vector<uint32_t> entries;
    uint16_t user;
    size_t expected;
  };
  // The cases show the order: exact language, then the same primary language, then a neutral table
  // (language 0x0000 or 0x0400), then English, then the first entry; the code page never takes
  // part.
  const Case cases[] = {
      {"only US English on a German system: English rule", {entry(0x0409, 1252)}, 0x0407, 0},
      {"second matches exactly", {entry(0x0409, 1252), entry(0x0407, 1252)}, 0x0407, 1},
      {"exact match beats an earlier primary match",
       {entry(0x0807, 1200), entry(0x0407, 1200)}, 0x0407, 1},
      {"primary language beats an earlier neutral table",
       {entry(0x0000, 1200), entry(0x0C07, 1200)}, 0x0407, 1},
      {"neutral beats an earlier English table",
       {entry(0x0409, 1200), entry(0x0400, 1200)}, 0x0411, 1},
      {"language 0 is neutral", {entry(0x0809, 1200), entry(0x0000, 1200)}, 0x0411, 1},
      {"British English for a US user by primary language",
       {entry(0x040C, 1200), entry(0x0809, 1200)}, 0x0409, 1},
      {"no rule matches: first entry", {entry(0x040C, 1252), entry(0x0410, 1252)}, 0x0411, 0},
      {"code page does not matter", {entry(0x0407, 850), entry(0x0407, 1252)}, 0x0407, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseTranslation(c.entries, c.user), c.expected) << c.name;
  }
  // An empty list gives kNoTranslation instead of an index.
  EXPECT_EQ(chooseTranslation({}, 0x0409), kNoTranslation);
}

// A record with one FileVersion text per translation table, each naming its table.
std::string recordWithTables(const std::vector<uint32_t>& tables) {
  testing::RecordLayout shape;
  shape.parts[3] = 1;
  shape.translations = tables;
  for (uint32_t t : tables) {
    char key[64];
    // Language then code page, each as four upper-case hex digits: entry(0x0409, 1252) gives
    // 040904E4. Each value repeats its key so a test can see which table answered.
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04X%04X\\FileVersion", t & 0xFFFF, t >> 16);
    shape.texts.emplace_back(key, std::string("table ") + key);
  }
  return testing::buildRecord(shape);
}

TEST(TranslationChoice, ReaderTakesTheTextsOfTheChosenTable) {
  FileVersionInfo info;
  // readImage takes raw record bytes, a byte-order flag (false matches buildRecord's little-endian
  // default) and the user language; a German user with only an English table gets the English
  // texts.
  ASSERT_TRUE(info.readImage(recordWithTables({entry(0x0409, 1252)}), false, 0x0407));
  EXPECT_EQ(info.text("FileVersion"), "table \\StringFileInfo\\040904E4\\FileVersion");

  // An exact German table wins even though it comes second.
  ASSERT_TRUE(info.readImage(recordWithTables({entry(0x0409, 1252), entry(0x0407, 0x04B0)}),
                             false, 0x0407));
  EXPECT_EQ(info.text("FileVersion"), "table \\StringFileInfo\\040704B0\\FileVersion");
}

TEST(TranslationChoice, TextKeysCompareWithoutRegardToCase) {
  testing::RecordLayout shape;
  shape.translations = {entry(0x0C0A, 0x04B0)};
  shape.texts = {{"\\stringfileinfo\\0c0a04b0\\productname", "lower-case key"}};
  FileVersionInfo info;
  ASSERT_TRUE(info.readImage(testing::buildRecord(shape), false, 0x0C0A));
  EXPECT_EQ(info.text("ProductName"), "lower-case key");
}

TEST(UserLanguage, LocaleNamesMapToLanguageIdentifiers) {
  struct Case {
    const char* locale;
    uint16_t id;
  };
  // The part before "_" and the territory after it decide the identifier; encoding after "." and
  // modifiers after "@" are ignored, case does not matter, C, POSIX and empty give 0x0409, and an
  // unknown language gives 0x0400.
  const Case cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de_AT", 0x0C07},       {"de_CH.utf8", 0x0807},
      {"de", 0x0407},          {"de_BE.UTF-8", 0x0407},  // unknown territory: default
      {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809},       {"fr_CA.UTF-8", 0x0C0C},
      {"pt_BR", 0x0416},       {"ja_JP.eucJP", 0x0411}, {"sv_SE@euro", 0x041D},
      {"DE_de", 0x0407},       {"C", 0x0409},           {"POSIX", 0x0409},
      {"C.UTF-8", 0x0409},     {"", 0x0409},            {"xx_YY", 0x0400},
  };
  for (const auto& c : cases) EXPECT_EQ(languageIdFromLocale(c.locale), c.id) << c.locale;
  // The primary language is the low byte: 0x0C07 gives 0x07.
  EXPECT_EQ(primaryLanguage(0x0C07), 0x07);
  EXPECT_EQ(primaryLanguage(0x0409), 0x09);
}

// Sets the locale variables for one test and restores them afterwards.
class LocaleEnvironment : public ::testing::Test {
 protected:
  // Each variable is saved and then unset so a test sees only what it sets; TearDown restores or
  // unsets by the same index, which keeps saved_ aligned with kNames.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = getenv(name);
      saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

// LC_ALL is consulted first, then LC_MESSAGES, then LANG, and a set but empty value is passed
// over.
TEST_F(LocaleEnvironment, FirstSetVariableDecides) {
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(userDefaultLanguage(), 0x040C);
  setenv("LC_MESSAGES", "it_IT.UTF-8", 1);
  EXPECT_EQ(userDefaultLanguage(), 0x0410);
  setenv("LC_ALL", "", 1);  // empty counts as not set
  EXPECT_EQ(userDefaultLanguage(), 0x0410);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(userDefaultLanguage(), 0x0407);
}

// read without a language takes it from the environment; the probe carries only an English table,
// which the English rule still picks for a German user.
TEST_F(LocaleEnvironment, GermanUserReadsTheEnglishOnlyRecordOfAProgram) {
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  FileVersionInfo info;
  ASSERT_TRUE(info.read(std::string(VXA_BIN_DIR) + "/version_probe"));
  EXPECT_EQ(info.text("FileVersion"), "3.7.11.4242");
}

}  // namespace
}  // namespace vxa
