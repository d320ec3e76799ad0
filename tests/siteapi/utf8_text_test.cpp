/*
 * Checks the UTF-8 helpers against tables of cases. isValidUtf8 accepts only well-formed sequences
 * and rejects overlong forms, surrogates, values above the highest code point, and stray or
 * truncated bytes. utf8CutLength gives the longest prefix within a byte limit that ends on a
 * character boundary. appendUtf8 writes a code point in its shortest form, or refuses it and
 * leaves the string unchanged.
 */
#include "siteapi/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vxa {
namespace {

struct ValidityCase {
  const char* what;
  std::string text;
  bool valid;
};

TEST(Utf8TextTest, WellFormedSequencesOnly) {
  // Valid cases include the code points just below and just above the surrogate range and the
  // highest code point, so each boundary is tested from both sides.
  const ValidityCase cases[] = {
      {"empty", "", true},
      {"ASCII with controls", std::string("a\tb\x01\x7F", 5), true},
      {"two-byte", "caf\xC3\xA9", true},
      {"three-byte", "\xE6\x97\xA5\xE8\xAA\x8C", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"combining mark", "e\xCC\x81", true},
      {"last before surrogates", "\xED\x9F\xBF", true},
      {"first after surrogates", "\xEE\x80\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"Latin-1 byte", "caf\xE9", false},
      {"stray continuation", "\x80", false},
      {"lead at the end", "ab\xE6\x97", false},
      {"lead before ASCII", "\xC3x", false},
      {"overlong NUL", "\xC0\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
      {"byte FF", "\xFF", false},
  };
  for (const ValidityCase& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.what;
}

// A cut moves back to the start of a character it would split: eight bytes holding two four-byte
// characters, limited to 7, cut at 4; a single four-byte character limited to 3 cuts at 0. Bytes
// that form no valid sequence each count as one character, so six stray continuation bytes limited
// to 5 cut at exactly 5.
TEST(Utf8TextTest, CutsNeverSplitACharacter) {
  struct Case {
    const char* what;
    std::string text;
    size_t maxBytes;
    size_t cut;
  };
  const Case cases[] = {
      {"fits", "caf\xC3\xA9", 5, 5},
      {"ASCII", "abcdef", 3, 3},
      {"two-byte straddles", "ab\xC3\xA9", 3, 2},
      {"three-byte straddles after one byte", "a\xE6\x97\xA5", 2, 1},
      {"three-byte straddles after two bytes", "a\xE6\x97\xA5", 3, 1},
      {"four-byte straddles", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, 4},
      {"whole four-byte", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 8, 8},
      {"nothing fits", "\xF0\x9F\x98\x80", 3, 0},
      // Bytes that are not UTF-8 count one by one.
      {"Latin-1", "caf\xE9\xE9", 4, 4},
      {"stray continuation bytes", "\x80\x80\x80\x80\x80\x80", 5, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8CutLength(c.text, c.maxBytes), c.cut) << c.what;
}

TEST(Utf8TextTest, CodePointsAreEncodedInTheirShortestForm) {
  const std::pair<uint32_t, std::string> cases[] = {
      {0x41, "A"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x65E5, "\xE6\x97\xA5"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  // Each code point is appended after "<", which shows appendUtf8 adds to the string rather than
  // replacing it; the result is then checked again with isValidUtf8.
  for (const auto& [code, bytes] : cases) {
    std::string out = "<";
    EXPECT_TRUE(appendUtf8(out, code)) << code;
    EXPECT_EQ(out, "<" + bytes) << code;
    EXPECT_TRUE(isValidUtf8(out)) << code;
  }
  // A surrogate and the value one past the highest code point are both refused, and out stays
  // empty: a refusal writes no partial bytes.
  std::string out;
  EXPECT_FALSE(appendUtf8(out, 0xD800));
  EXPECT_FALSE(appendUtf8(out, 0x110000));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace vxa
