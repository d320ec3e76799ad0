// File names as users write them, synced up from one engine and down into a
// second: the exact bytes on the server (as `vxa-server tree` lists them) and
// in both home folders.
#include <sqlite3.h>

#include <sstream>

#include "engine_fixture.h"
#include "world.h"

namespace vxa::test {
namespace {

using NamesTest = SyncFixture;

// name -> content, every name a test case of its own.
const std::vector<std::pair<std::string, std::string>> kNames = {
    {"na\xC3\xAFve caf\xC3\xA9.txt", "accented Latin"},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt", "CJK"},
    {"\xF0\x9F\x98\x80 emoji \xF0\x9F\x8E\x89.txt", "emoji"},
    {"\xC3\xA9.txt", "NFC e acute"},
    {"e\xCC\x81.txt", "NFD e and a combining acute"},
    {"Meeting: notes?.txt", "colon and question mark"},
    {"a&b<c>\"q\".txt", "markup characters"},
    {"back\\slash.txt", "backslash"},
    {" leading blank.txt", "leading blank"},
    {"trailing blank.txt ", "trailing blank"},
    {std::string(251, 'n') + ".txt", "255 bytes"},
    {"Case.txt", "Case"},
    {"case.txt", "case"},
    {"CASE.txt", "CASE"},
};

// The paths `vxa-server tree` lists for the account, byte for byte.
std::set<std::string> listedPaths(TestServer& server, const std::string& login, const std::string& scratch) {
  const auto [code, out] = runProgram(serverProgram(), {"tree", "--data", server.dataFolder(), login}, scratch);
  EXPECT_EQ(code, 0) << out;
  std::set<std::string> paths;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.size() >= 3) paths.insert(fields[2]);
  }
  return paths;
}

TEST_F(NamesTest, NamesTravelByteForByteFromOneMachineToAnother) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  EngineRunner& b = addEngine("b");
  b.start(settingsFor(b));
  ASSERT_FALSE(HasFatalFailure());

  World expected;
  for (const auto& [name, content] : kNames) {
    ASSERT_TRUE(writeFile(local(name), content)) << name;
    expected.files[name] = content;
  }
  // A name that is not UTF-8 stays here, left alone.
  const std::string notUtf8 = "latin-1 caf\xE9.txt";
  ASSERT_TRUE(writeFile(local(notUtf8), "never sent"));
  for (const auto& [name, content] : kNames) waitQueued(local(name));
  waitQueued(local(notUtf8));
  syncOnce();
  syncOnce();
  b.syncOnce();

  const std::set<std::string> listed = listedPaths(*server_, kLogin, path("tree.out"));
  for (const auto& [name, content] : kNames) EXPECT_TRUE(listed.count(kLogin + ("/" + name))) << name;
  EXPECT_EQ(listed.size(), kNames.size() + 1);  // and the account's folder itself
  EXPECT_EQ(ServerWorld(*remote_), expected);
  EXPECT_EQ(LocalWorld(b.home()), expected);
  World here = expected;
  here.files[notUtf8] = "never sent";
  EXPECT_EQ(LocalWorld(home()), here);
  EXPECT_TRUE(journal().localOnly(local(notUtf8)));
  EXPECT_EQ(countLogged("Keeping " + local(notUtf8) + " here only, it has a name that is not UTF-8 text"), 0u)
      << "the activity log holds UTF-8 only";
  size_t said = 0;
  for (const auto& s : loggedStatuses(logFile())) said += s.find("has a name that is not UTF-8 text") != std::string::npos;
  EXPECT_EQ(said, 1u) << "said once";
  EXPECT_EQ(TrashWorld(), World{});

  // A rename to such names goes the other way too.
  ASSERT_EQ(::rename((b.home() + "/Case.txt").c_str(), (b.home() + "/\xC3\x85ngstr\xC3\xB6m Case.txt").c_str()), 0);
  b.waitQueued(b.home() + "/\xC3\x85ngstr\xC3\xB6m Case.txt");
  b.syncOnce();
  syncOnce();
  EXPECT_EQ(readFile(local("\xC3\x85ngstr\xC3\xB6m Case.txt")), "Case");
  EXPECT_FALSE(exists(local("Case.txt")));
  EXPECT_EQ(readFile(local("case.txt")), "case");
}

// Another service may hold names that Linux cannot: they are mapped, and a
// mapped name that is taken never replaces what holds it.
TEST_F(NamesTest, TwoServerNamesThatMapToOneLocalNameBothSurvive) {
  if (!runsHere()) return;
  startServer();
  ASSERT_FALSE(HasFatalFailure());
  writeSettings();
  connectRemote();
  ASSERT_GT(remote_->publish("", "x_y", "plain"), 0);
  const int32_t other = remote_->publish("", "zz", "with a slash");
  ASSERT_GT(other, 0);
  // This server refuses such names; a name written into its data stands in
  // for a service that allows them.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((server_->dataFolder() + "/meta.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    const std::string sql = "UPDATE nodes SET name = 'x/y' WHERE fid = " + std::to_string(other);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  startEngine(engineSettings());
  syncOnce();
  syncOnce();
  const World here = LocalWorld(home());
  ASSERT_EQ(here.files.size(), 2u) << ::testing::PrintToString(here);
  std::multiset<std::string> contents;
  for (const auto& [name, content] : here.files) contents.insert(content);
  EXPECT_EQ(contents, (std::multiset<std::string>{"plain", "with a slash"}));
  EXPECT_TRUE(here.files.count("x_y"));
  EXPECT_EQ(TrashWorld(), World{});
  EXPECT_EQ(queue().count(), 0u);
}

}  // namespace
}  // namespace vxa::test
