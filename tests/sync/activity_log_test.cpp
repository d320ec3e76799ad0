/*
 * Checks the activity log and its status-message helpers. Messages are "Key*Value|Key*Value" texts
 * built by FormatStatus, and ParseStatusMessage turns them into pairs ordered by key bytes.
 * ActivityLog::log writes each message as one XML Entry with CRLF line ends, escaped markup and
 * well-formed UTF-8, keeping a single root closing tag. With a nonzero second argument it also
 * shows an error box through the user interface. The entriesOf and countOf helpers read the
 * written file back so the tests can compare entries and count tags.
 */
#include "sync/activity_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "scripted_user_interface.h"
#include "siteapi/utf8_text.h"
#include "test_support.h"

namespace vxa {
namespace {

using test::readFile;
using test::TempFolder;

// Exact bytes a new log file must start with, each line ending in CRLF.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"log.xsl\"?>\r\n"
    "<vxa_log name=\"att\">\r\n";

// The pair lines ("    <Key>Value</Key>") of every entry in the file, in order.
std::vector<std::vector<std::string>> entriesOf(const std::string& file) {
  // getline splits only on LF, so each line keeps its trailing CR, which the Entry pattern must
  // match.
  std::vector<std::vector<std::string>> entries;
  std::istringstream in(file);
  std::string line;
  const std::regex start(R"(  <Entry Date="\d\d/\d\d/\d\d" Time="\d\d:\d\d:\d\d">\r)");
  while (std::getline(in, line)) {
    if (std::regex_match(line, start)) {
      entries.emplace_back();
    } else if (line.rfind("    <", 0) == 0) {
      EXPECT_FALSE(entries.empty()) << "pair line outside an entry: " << line;
      // substr(4, size-5) drops the four leading spaces and the trailing CR: "    <FID>5</FID>\r"
      // becomes "<FID>5</FID>".
      if (!entries.empty()) entries.back().push_back(line.substr(4, line.size() - 5));
    }
  }
  return entries;
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Searching again from pos+1 counts overlapping matches: "aa" occurs 3 times in "aaaa".
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

class ActivityLogTest : public ::testing::Test {
 protected:
  // Each test logs into a fresh temporary folder and reports boxes to the scripted interface,
  // which records calls by name for count and texts.
  void SetUp() override {
    log_.setPath(dir_ / "log.wlg");
    log_.setUserInterface(&ui_);
  }
  TempFolder dir_;
  test::ScriptedUserInterface ui_;
  ActivityLog log_;
};

// Expected pairs are listed sorted by key bytes, not in message order. The cases also pin down
// empty values, repeated keys and messages without pairs.
TEST(StatusMessageTest, PairsComeOutInByteOrderOfTheirKeys) {
  struct Case {
    std::string message;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  const std::vector<Case> cases = {
      {FormatStatus("Status*Publishing %s|ParentFID*%d|Size*%d", "a.txt", 12, 300),
       {{"ParentFID", "12"}, {"Size", "300"}, {"Status", "Publishing a.txt"}}},
      // Upper-case D sorts before lower-case letters.
      {"Status*x FAILED|Size*1|SDKError*boom",
       {{"SDKError", "boom"}, {"Size", "1"}, {"Status", "x FAILED"}}},
      // An empty value at the end drops its key.
      {FormatStatus("Status*Removing %s FAILED|FID*%d|SDKError*%s", "b.txt", 3, ""),
       {{"FID", "3"}, {"Status", "Removing b.txt FAILED"}}},
      // An empty value in the middle pairs the key with the next key.
      {FormatStatus("Status*Removing %s FAILED|FID*%d|SDKError*%s|Size*%d", "b.txt", 3, "", 4),
       {{"FID", "3"}, {"SDKError", "Size"}, {"Status", "Removing b.txt FAILED"}}},
      // A repeated key keeps its last value.
      {"Status*first|FID*1|FID*2", {{"FID", "2"}, {"Status", "first"}}},
      {"**||*", {}},
      {"Status", {}},
  };
  for (const Case& c : cases) {
    const StatusPairs pairs = ParseStatusMessage(c.message);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // StatusPairs is copied into a vector, so its iteration order is part of what is compared.
    EXPECT_EQ(Pairs(pairs.begin(), pairs.end()), c.pairs) << c.message;
  }
}

TEST(StatusMessageTest, LongMessagesAreCutInsideTheBuffer) {
  const std::string longPath(1000, 'p');
  const std::string message = FormatStatus("Status*Publishing %s|FID*%d", longPath.c_str(), 7);
  // The 1000-byte path overflows, so the text is cut to exactly kStatusMessageSize - 1 bytes while
  // its start survives.
  EXPECT_EQ(message.size(), kStatusMessageSize - 1);
  EXPECT_EQ(message.substr(0, 18), "Status*Publishing ");

  // A two-byte character that would straddle the cut is dropped whole.
  const std::string prefix(kStatusMessageSize - 2 - 7, 'x');  // "Status*" is 7 bytes
  // The 7 bytes of "Status*" plus the prefix make kStatusMessageSize - 2 bytes. The two-byte
  // character would then end one byte past the cut, so both of its bytes go and the text ends in
  // 'x'.
  const std::string cut = FormatStatus("Status*%s\xC3\xA9tail", prefix.c_str());
  EXPECT_EQ(cut.size(), kStatusMessageSize - 2);
  EXPECT_EQ(cut.back(), 'x');
}

TEST(StatusMessageTest, CutAtTheBufferNeverSplitsAUtf8Character) {
  // Each character placed so that it ends at the cut, straddles it at every
  // byte, or begins right at it: kept whole or dropped whole.
  const size_t limit = kStatusMessageSize - 1;  // 511 bytes
  // start runs from limit - size to limit. For the two-byte case: at 509 it ends exactly at 511
  // and is kept, at 510 it straddles the cut and is dropped, at 511 it begins at the cut and is
  // dropped.
  for (const std::string c : {"\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"}) {
    for (size_t start = limit - c.size(); start <= limit; ++start) {
      const std::string prefix = "Status*" + std::string(start - 7, 'x');
      const std::string message = FormatStatus("%s%stail", prefix.c_str(), c.c_str());
      const bool fits = start + c.size() <= limit;
      SCOPED_TRACE(std::to_string(c.size()) + "-byte character at " + std::to_string(start));
      // When the character fits, the text is cut at limit, so "tail" is lost in part or whole.
      // Otherwise only the prefix remains.
      EXPECT_EQ(message, fits ? (prefix + c + "tail").substr(0, limit) : prefix);
      EXPECT_TRUE(isValidUtf8(message));
    }
  }
}

TEST_F(ActivityLogTest, NewFileHoldsTheFourLinesAndEntriesInKeyOrder) {
  // A second argument of 0 shows no box; the tests that pass 1 expect one errorBox call.
  log_.log(FormatStatus("Status*Publishing %s|ParentFID*%d|Size*%d", "a.txt", 12, 300), 0);
  const std::string file = readFile(dir_ / "log.wlg");
  ASSERT_EQ(file.rfind(kHead, 0), 0u) << file;
  const auto entries = entriesOf(file);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (std::vector<std::string>{"<ParentFID>12</ParentFID>", "<Size>300</Size>",
                                                  "<Status>Publishing a.txt</Status>"}));
  // The last entry's close is followed by CRLF and then the root close.
  EXPECT_NE(file.find("  </Entry>\r\n</vxa_log>"), std::string::npos);
  EXPECT_EQ(ui_.count("errorBox"), 0u);
}

TEST_F(ActivityLogTest, TwoEntriesLeaveOneClosingTagWithoutLineEnd) {
  log_.log("Status*one", 0);
  log_.log("Status*two|FID*5", 0);
  const std::string file = readFile(dir_ / "log.wlg");
  EXPECT_EQ(countOf(file, "</vxa_log>"), 1u);
  // After two appends the root close appears once and forms the last ten bytes, with no line end
  // after it.
  EXPECT_EQ(file.substr(file.size() - 10), "</vxa_log>");
  EXPECT_EQ(countOf(file, "<?xml version"), 1u);
  const auto entries = entriesOf(file);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], std::vector<std::string>{"<Status>one</Status>"});
  EXPECT_EQ(entries[1], (std::vector<std::string>{"<FID>5</FID>", "<Status>two</Status>"}));
}

TEST_F(ActivityLogTest, MessageWithoutPairsGivesAnEmptyEntry) {
  // A message with no '*' has no pairs but still yields an Entry element.
  log_.log("Status", 0);
  const std::string file = readFile(dir_ / "log.wlg");
  ASSERT_EQ(entriesOf(file).size(), 1u);
  EXPECT_TRUE(entriesOf(file)[0].empty());
}

TEST_F(ActivityLogTest, DeletedFileIsRecreatedWithItsFourLines) {
  log_.log("Status*before", 0);
  // With the file gone, the next call starts a new file with the head, and the earlier entry is
  // not carried over.
  ASSERT_EQ(::unlink((dir_ / "log.wlg").c_str()), 0);
  log_.log("Status*after", 0);
  const std::string file = readFile(dir_ / "log.wlg");
  EXPECT_EQ(file.rfind(kHead, 0), 0u);
  const auto entries = entriesOf(file);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], std::vector<std::string>{"<Status>after</Status>"});
}

TEST_F(ActivityLogTest, MarkupCharactersInValuesAreEscaped) {
  log_.log(FormatStatus("Status*Publishing %s", "/h/R&D <draft>.txt"), 0);
  const auto entries = entriesOf(readFile(dir_ / "log.wlg"));
  ASSERT_EQ(entries.size(), 1u);
  // '&' and '<' are escaped; '>' is written as is.
  EXPECT_EQ(entries[0][0], "<Status>Publishing /h/R&amp;D &lt;draft>.txt</Status>");
}

TEST_F(ActivityLogTest, BytesThatAreNotUtf8DoNotBreakTheDocument) {
  log_.log("Status*name \xFF\xFE.txt caf\xC3\xA9", 0);
  const auto entries = entriesOf(readFile(dir_ / "log.wlg"));
  ASSERT_EQ(entries.size(), 1u);
  // Each of the two invalid bytes becomes its own three-byte replacement sequence, while the valid
  // two-byte sequence stays.
  EXPECT_EQ(entries[0][0], "<Status>name \xEF\xBF\xBD\xEF\xBF\xBD.txt caf\xC3\xA9</Status>");
}

TEST_F(ActivityLogTest, Utf8NamesAreWrittenUnchangedAndOtherBytesAsReplacementCharacters) {
  // Valid multibyte text and tab pass through unchanged. Every byte of an incomplete, overlong or
  // surrogate sequence, and every control byte but tab, is replaced one for one. After ESC, "[31m"
  // is kept as plain text.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"na\xC3\xAFve caf\xC3\xA9.txt", "na\xC3\xAFve caf\xC3\xA9.txt"},
      {"e\xCC\x81 \xE6\x97\xA5\xE8\xAA\x8C \xF0\x9F\x98\x80", "e\xCC\x81 \xE6\x97\xA5\xE8\xAA\x8C \xF0\x9F\x98\x80"},
      {"tab\there", "tab\there"},
      {"Latin-1 caf\xE9", "Latin-1 caf" + fffd},
      {"cut \xE6\x97", "cut " + fffd + fffd},          // one per byte
      {"overlong \xC0\xAF", "overlong " + fffd + fffd},
      {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
      {"control \x01\x1B[31m", "control " + fffd + fffd + "[31m"},
      {"non-character \xEF\xBF\xBF", "non-character " + fffd},
      {"R&D <\xC3\xA9t\xC3\xA9>", "R&amp;D &lt;\xC3\xA9t\xC3\xA9>"},
  };
  // All cases go to one file, so entry i must match case i.
  for (const auto& [value, written] : cases) log_.log("Status*" + value, 0);
  const std::string file = readFile(dir_ / "log.wlg");
  const auto entries = entriesOf(file);
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(entries[i], std::vector<std::string>{"<Status>" + cases[i].second + "</Status>"}) << i;
}

TEST_F(ActivityLogTest, FileStaysWellFormedUtf8WhateverBytesAValueHolds) {
  // Every byte value but the message delimiters and the line ends, in one
  // value and in pieces that begin with each lead byte.
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != '*' && b != '|' && b != '\n' && b != '\r') all += static_cast<char>(b);
  log_.log("Status*" + all, 0);
  // The lead bytes 0xC0 to 0xFF each appear alone before 'y' and at the end of a value. These 0x40
  // entries plus the one for all give 65.
  for (int lead = 0xC0; lead < 0x100; ++lead)
    log_.log(FormatStatus("Status*x%cy|SDKError*%c", lead, lead), 0);
  const std::string file = readFile(dir_ / "log.wlg");
  EXPECT_TRUE(isValidUtf8(file));
  for (char c : file) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Below 0x20 only tab, CR and LF may appear.
    EXPECT_TRUE(u >= 0x20 || c == '\t' || c == '\r' || c == '\n') << "control byte " << int(u);
  }
  EXPECT_EQ(file.find("\xEF\xBF\xBE"), std::string::npos);
  EXPECT_EQ(entriesOf(file).size(), 1u + 0x40);
  EXPECT_EQ(countOf(file, "</vxa_log>"), 1u);
}

TEST_F(ActivityLogTest, ErrorBoxShowsOneLinePerPairAlsoWithoutAFile) {
  // An empty path writes no file, yet the box still lists each pair as "Key : Value" plus newline,
  // in key order.
  log_.setPath("");
  log_.log("Status*Retrieving a.txt FAILED|FID*9|SDKError*gone", 1);
  EXPECT_FALSE(test::exists(dir_ / "log.wlg"));
  EXPECT_EQ(ui_.texts("errorBox"),
            std::vector<std::string>{"FID : 9\nSDKError : gone\nStatus : Retrieving a.txt FAILED\n"});
}

TEST_F(ActivityLogTest, MissingFolderWritesNothingButStillShowsTheBox) {
  // Missing parent folders are not created.
  log_.setPath(dir_ / "no/such/folder/log.wlg");
  log_.log("Status*x", 1);
  EXPECT_FALSE(test::exists(dir_ / "no"));
  EXPECT_EQ(ui_.count("errorBox"), 1u);
}

TEST_F(ActivityLogTest, EntriesOfManyThreadsNeverInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // 4 threads times 50 messages give 200 entries, each with exactly its Status and FID pairs.
    // Merged or split entries would change these counts.
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i)
        log_.log(FormatStatus("Status*thread %d message %d|FID*%d", t, i, i), 0);
    });
  }
  for (auto& t : threads) t.join();
  const std::string file = readFile(dir_ / "log.wlg");
  EXPECT_EQ(countOf(file, "</vxa_log>"), 1u);
  const auto entries = entriesOf(file);
  ASSERT_EQ(entries.size(), 200u);
  for (const auto& e : entries) EXPECT_EQ(e.size(), 2u);
}

}  // namespace
}  // namespace vxa
