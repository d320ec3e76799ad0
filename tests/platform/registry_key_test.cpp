/*
 * Tests RegistryKey, a settings file of named text and number values. Values must read back
 * unchanged whatever bytes they hold, and the file is created with mode 0600. Names match without
 * regard to case, and names that would break the format are refused. A malformed line is set aside
 * into a bad-lines file while every other value is kept, and parse reports the first bad line by
 * number. Threads writing through separate keys on one path lose no value.
 */
#include "platform/registry_key.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "support/test_files.h"

namespace vxa {
namespace {

TEST(RegistryKey, ValuesSurviveTheFileFormatWhateverBytesTheyHold) {
  test::TempDir dir;
  // The key sits in a subfolder that does not exist yet, so the first write must create it.
  RegistryKey key(dir / "sub/key.conf");
  const std::vector<std::pair<std::string, RegistryValue>> values = {
      {"Plain", RegistryValue::ofText("hello world")},
      {"Empty", RegistryValue::ofText("")},
      {"Quotes", RegistryValue::ofText("say \"hi\" \\ back\\slash")},
      {"Controls", RegistryValue::ofText(std::string("a\nb\rc\td\x01\x7f", 10))},
      {"HighBytes", RegistryValue::ofText("caf\xc3\xa9 \xff")},
      {"Spaces", RegistryValue::ofText("  padded  ")},
      {"Zero", RegistryValue::ofNumber(0)},
      {"Max", RegistryValue::ofNumber(0xFFFFFFFFu)},
  };
  for (const auto& [name, v] : values) ASSERT_TRUE(key.write(name, v)) << name;
  for (const auto& [name, v] : values) {
    auto got = key.read(name);
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_EQ(*got, v) << name;
  }
  struct stat st;
  ASSERT_EQ(::stat(key.filePath().c_str(), &st), 0);
  // The file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegistryKey, LongValuesSurviveWhole) {
  // Several KiB, with UTF-8 and bytes the format escapes, beside a short
  // value: no buffer cuts either, and the short one is unaffected.
  test::TempDir dir;
  RegistryKey key(dir / "key.conf");
  std::string text;
  while (text.size() < 12000) text += "caf\xC3\xA9 \xE6\x97\xA5 \"q\" \\ \t\n\x01 ";
  ASSERT_TRUE(key.write("RootDir", RegistryValue::ofText(text)));
  ASSERT_TRUE(key.write("After", RegistryValue::ofText("short")));
  EXPECT_EQ(key.read("RootDir"), RegistryValue::ofText(text));
  EXPECT_EQ(key.read("After"), RegistryValue::ofText("short"));
}

TEST(RegistryKey, NamesIgnoreCaseAndOverwriteFlagKeepsOldValues) {
  test::TempDir dir;
  RegistryKey key(dir / "key.conf");
  ASSERT_TRUE(key.write("RootDir", RegistryValue::ofText("/a")));
  // With the overwrite flag false, the write still reports success but keeps "/a".
  EXPECT_TRUE(key.write("ROOTDIR", RegistryValue::ofText("/b"), false));
  EXPECT_EQ(key.read("rootdir")->text, "/a");
  EXPECT_TRUE(key.write("rootDir", RegistryValue::ofText("/c"), true));
  EXPECT_EQ(key.read("RootDir")->text, "/c");
  // All the case variants name one single entry.
  EXPECT_EQ(key.readAll().size(), 1u);
  EXPECT_TRUE(key.remove("ROOTdir"));
  EXPECT_FALSE(key.read("RootDir").has_value());
  // Removing a name that is already gone returns false.
  EXPECT_FALSE(key.remove("RootDir"));
}

TEST(RegistryKey, RefusesNamesThatWouldBreakTheFile) {
  test::TempDir dir;
  RegistryKey key(dir / "key.conf");
  // The names tried are an empty name, a name holding "=", a name holding a newline, a leading
  // "#", a leading space and a trailing space.
  for (const char* bad : {"", "a=b", "line\nbreak", "#comment", " lead", "trail "})
    EXPECT_FALSE(key.write(bad, RegistryValue::ofText("x"))) << bad;
  EXPECT_TRUE(key.readAll().empty());
}

// One malformed line costs only itself: MachineID, RootFid and every other
// value stay, and the bad line is kept in a file of its own.
TEST(RegistryKey, AMalformedLineIsSetAsideAndEveryOtherValueKept) {
  test::TempDir dir;
  const std::string path = dir / "key.conf";
  ASSERT_TRUE(writeFileAtomically(
      path, "MachineID = \"m-42\"\nLoginID = \"unterminated\nRootFid = dword:17\nthis is no setting\n", 0600));
  RegistryKey key(path);
  EXPECT_EQ(key.read("MachineID")->text, "m-42");
  EXPECT_EQ(key.read("RootFid")->number, 17u);
  // The unterminated LoginID line yields no value at all, not a truncated one.
  EXPECT_FALSE(key.read("LoginID").has_value());
  ASSERT_TRUE(key.write("LoginID", RegistryValue::ofText("bob")));
  const RegistryValues values = key.readAll();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(key.read("MachineID")->text, "m-42");
  EXPECT_EQ(key.read("RootFid")->number, 17u);
  EXPECT_EQ(key.read("LoginID")->text, "bob");
  int aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    // An rfind at position 0 returning 0 is a prefix test for the set-aside file's name.
    if (e.path().filename().string().rfind("key.conf.bad-lines-", 0) == 0) {
      ++aside;
      std::string kept;
      ASSERT_TRUE(readWholeFile(e.path().string(), kept));
      // Both bad lines are kept, in file order, each with its newline.
      EXPECT_EQ(kept, "LoginID = \"unterminated\nthis is no setting\n");
    }
  }
  EXPECT_EQ(aside, 1);
  // What was said on standard error is there for the activity log too.
  const std::vector<std::string> problems = TakeSettingsProblems();
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems.back().find("line 2: bad quoted text; line 4: no \"=\""), std::string::npos) << problems.back();
  EXPECT_NE(problems.back().find(".bad-lines-"), std::string::npos) << problems.back();
  // Taking the problems empties the list, so a second take finds nothing.
  EXPECT_TRUE(TakeSettingsProblems().empty());
  // The file is clean now: a further write sets nothing more aside.
  std::string text;
  ASSERT_TRUE(readWholeFile(path, text));
  RegistryValues reread;
  // After the write, the file on disk parses without error.
  EXPECT_TRUE(RegistryKey::parse(text, reread, nullptr));
}

TEST(RegistryKey, ParserRejectsMalformedLines) {
  // The cases are: no "=", an empty dword, a dword beyond 32 bits, a non-digit in a dword, an
  // unclosed quote, the unknown escape \q, \x with one hex digit, an empty name and unquoted text.
  const char* bad[] = {"Name\n", "Name = dword:\n", "Name = dword:99999999999\n", "Name = dword:12a\n",
                       "Name = \"open\n", "Name = \"bad \\q escape\"\n", "Name = \"\\x4\"\n", "= \"x\"\n",
                       "Name = bare words\n"};
  for (const char* text : bad) {
    RegistryValues v;
    std::string err;
    std::vector<std::string> badLines;
    // The bad line sits between two good ones, which are still read.
    const std::string file = std::string("Before = dword:1\n") + text + "After = \"a\"\n";
    EXPECT_FALSE(RegistryKey::parse(file, v, &err, &badLines)) << text;
    EXPECT_EQ(err.rfind("line 2: ", 0), 0u) << err;
    // The recorded bad line is the input without its trailing newline.
    EXPECT_EQ(badLines, std::vector<std::string>{std::string(text, std::strlen(text) - 1)});
    EXPECT_EQ(v.size(), 2u) << text;
  }
  RegistryValues v;
  // A comment and a blank line are skipped, the spaces around "A = dword:7" are trimmed, and \x41
  // decodes to the byte shown in the expected "xA".
  EXPECT_TRUE(RegistryKey::parse("# comment\n\n  A = dword:7  \nB = \"x\\x41\"\n", v, nullptr));
  // Looking up "a" finds the value stored as "A", so lookup in RegistryValues ignores case.
  EXPECT_EQ(v["a"].number, 7u);
  EXPECT_EQ(v["B"].text, "xA");
}

TEST(RegistryKey, ConcurrentWritersFromManyThreadsLoseNothing) {
  test::TempDir dir;
  const std::string path = dir / "key.conf";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread opens its own RegistryKey on the shared path and writes 20 names no other thread
    // uses.
    threads.emplace_back([&, t] {
      RegistryKey key(path);
      for (int i = 0; i < 20; ++i)
        key.write("T" + std::to_string(t) + "_" + std::to_string(i), RegistryValue::ofNumber(i));
    });
  }
  for (auto& th : threads) th.join();
  // All 160 values present means no writer replaced the file with a copy missing another thread's
  // values.
  EXPECT_EQ(RegistryKey(path).readAll().size(), 8u * 20u);
}

}  // namespace
}  // namespace vxa
