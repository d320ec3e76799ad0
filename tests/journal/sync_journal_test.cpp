// The sync journal: what it records survives the process (reopened from its
// file, including after a kill), subtree moves and erases act on whole
// folders only, and paths with any bytes a Linux name may hold round-trip.
#include "journal/sync_journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "support/test_files.h"

namespace vxa {
namespace {

using test::TempDir;

// Builds a file entry with fixed non-zero identity values, two of them too large for 32 bits, so a
// round trip through the file compares every field; version and size default to 1 and 10.
JournalEntry file(const std::string& path, int32_t fid, int32_t version = 1, int64_t size = 10) {
  return JournalEntry{path, fid, false, FileIdentity{size, 1700000000123456789LL, 4242, 1700000000987654321LL},
                      version};
}
// Folder entries carry version 0 and an identity with only its third field set.
JournalEntry folder(const std::string& path, int32_t fid) {
  return JournalEntry{path, fid, true, FileIdentity{0, 0, 77, 0}, 0};
}

// A set makes the comparisons ignore the order in which entries() returns them.
std::set<std::string> paths(const SyncJournal& j) {
  std::set<std::string> out;
  for (const auto& e : j.entries()) out.insert(e.path);
  return out;
}

class SyncJournalTest : public ::testing::Test {
 protected:
  void open(SyncJournal& j) {
    std::string err;
    ASSERT_TRUE(j.open(dir / "journal.sqlite3", home, err)) << err;
  }
  TempDir dir;
  std::string home = "/home/u/Nimbrel";
};

TEST_F(SyncJournalTest, WhatIsRecordedComesBackFromTheFile) {
  {
    // This journal lives only inside the braces, so it is closed before the second journal opens
    // the file.
    SyncJournal j;
    open(j);
    ASSERT_TRUE(j.put(folder(home + "/Docs", 10)));
    ASSERT_TRUE(j.put(file(home + "/Docs/a.txt", 11, 3)));
    ASSERT_TRUE(j.put(file(home + "/README", 12)));  // no "." anywhere
    ASSERT_TRUE(j.markLocalOnly(LocalOnlyEntry{home + "/private.key", FileIdentity{5, 6, 7, 8}, "cannot be read"}));
  }
  SyncJournal again;
  open(again);
  // The three are the folder, a.txt and README; the local-only mark is kept apart and does not
  // count.
  EXPECT_EQ(again.size(), 3u);
  EXPECT_EQ(again.byPath(home + "/Docs/a.txt"), file(home + "/Docs/a.txt", 11, 3));
  EXPECT_EQ(again.byFid(10), folder(home + "/Docs", 10));
  EXPECT_TRUE(again.byPath(home + "/README"));
  EXPECT_EQ(again.localOnly(home + "/private.key"),
            (LocalOnlyEntry{home + "/private.key", FileIdentity{5, 6, 7, 8}, "cannot be read"}));
}

TEST_F(SyncJournalTest, ARecordReplacesTheOneOfTheSamePathOrFid) {
  SyncJournal j;
  open(j);
  ASSERT_TRUE(j.put(file(home + "/a.txt", 1)));
  ASSERT_TRUE(j.put(file(home + "/b.txt", 1, 2)));  // the same item under a new name
  EXPECT_FALSE(j.byPath(home + "/a.txt"));
  EXPECT_EQ(j.byFid(1)->path, home + "/b.txt");
  ASSERT_TRUE(j.put(file(home + "/b.txt", 2)));  // another item at that place
  EXPECT_FALSE(j.byFid(1));
  EXPECT_EQ(j.size(), 1u);
  // Reopening shows that both replacements were stored in the file, not only held in memory.
  SyncJournal again;
  open(again);
  EXPECT_EQ(paths(again), paths(j));
  EXPECT_EQ(again.byFid(2)->path, home + "/b.txt");
}

TEST_F(SyncJournalTest, MovesAndErasesTakeWholeFoldersAndNothingElse) {
  SyncJournal j;
  open(j);
  for (const auto& e : {folder(home + "/a", 1), file(home + "/a/x.txt", 2), folder(home + "/a/s", 3),
                        file(home + "/a/s/y.txt", 4), file(home + "/ab.txt", 5), file(home + "/a b", 6)})
    ASSERT_TRUE(j.put(e));
  // All four entries at or beneath /a move, while "/ab.txt" and "/a b", which share the prefix but
  // are not beneath the folder, stay where they are.
  ASSERT_TRUE(j.move(home + "/a", home + "/z"));
  const std::set<std::string> moved{home + "/z", home + "/z/x.txt", home + "/z/s", home + "/z/s/y.txt",
                                    home + "/ab.txt", home + "/a b"};
  EXPECT_EQ(paths(j), moved);
  EXPECT_EQ(j.byFid(4)->path, home + "/z/s/y.txt");
  // The four are /z, /z/x.txt, /z/s and /z/s/y.txt, so a subtree includes the folder itself.
  EXPECT_EQ(j.subtree(home + "/z").size(), 4u);
  ASSERT_TRUE(j.erase(home + "/z/s"));
  EXPECT_EQ(paths(j), (std::set<std::string>{home + "/z", home + "/z/x.txt", home + "/ab.txt", home + "/a b"}));
  EXPECT_FALSE(j.byFid(3));
  SyncJournal again;
  open(again);
  EXPECT_EQ(paths(again), paths(j));
  ASSERT_TRUE(again.erase(home));  // the home folder: everything
  EXPECT_EQ(again.size(), 0u);
}

// entriesWhere copies out only the entries asked for, in path order; the
// hook set with beforeNextChange runs once, before the next change of the
// items, and sees them as they were.
TEST_F(SyncJournalTest, SelectedEntriesAndTheHookBeforeTheNextChange) {
  SyncJournal j;
  open(j);
  for (const auto& e : {file(home + "/c", 3), file(home + "/a", 1), folder(home + "/b", 2), file(home + "/b/x", 4)})
    ASSERT_TRUE(j.put(e));
  std::vector<std::string> odd;
  // FIDs 1 and 3 are odd; /a comes before /c because results follow path order, not the order of
  // the puts.
  for (const auto& e : j.entriesWhere([](const JournalEntry& e) { return e.fid % 2 == 1; })) odd.push_back(e.path);
  EXPECT_EQ(odd, (std::vector<std::string>{home + "/a", home + "/c"}));

  size_t seen = 0;
  int calls = 0;
  j.beforeNextChange([&] {
    ++calls;
    // Four is the count before the erase removed /b and /b/x, so the hook ran first.
    seen = j.size();
  });
  EXPECT_TRUE(j.localOnlyEntries().empty());  // reads do not run it
  ASSERT_TRUE(j.erase(home + "/b"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 4u);  // before the erase
  ASSERT_TRUE(j.put(file(home + "/d", 5)));
  EXPECT_EQ(calls, 1);  // once only
  j.beforeNextChange([&] { ++calls; });
  // Passing nullptr clears the hook set on the line above, so the eraseFid below calls nothing.
  j.beforeNextChange(nullptr);
  ASSERT_TRUE(j.eraseFid(5));
  EXPECT_EQ(calls, 1);  // removed
}

TEST_F(SyncJournalTest, NamesWithAnyBytesRoundTrip) {
  // The names hold UTF-8, bytes that are not UTF-8, punctuation, a backslash, spaces at both ends
  // and 255 bytes, the longest single name Linux file systems usually allow.
  const std::vector<std::string> names{"na\xC3\xAFve caf\xC3\xA9.txt", "\xE6\x97\xA5\xE6\x9C\xAC",
                                       "not utf-8 \xFF\xFE", "comma, pipe| star*", "back\\slash",
                                       " leading and trailing ", std::string(255, 'n')};
  {
    SyncJournal j;
    open(j);
    int32_t fid = 100;
    for (const auto& n : names) ASSERT_TRUE(j.put(file(home + "/" + n, fid++)));
  }
  SyncJournal again;
  open(again);
  // Both loops start at FID 100, so each name is looked up under the FID it was stored with.
  int32_t fid = 100;
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    const auto e = again.byFid(fid++);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->path, home + "/" + n);
  }
}

TEST_F(SyncJournalTest, LocalOnlyItemsAreForgottenByFolder) {
  SyncJournal j;
  open(j);
  ASSERT_TRUE(j.markLocalOnly(LocalOnlyEntry{home + "/d/a", {}, "x"}));
  ASSERT_TRUE(j.markLocalOnly(LocalOnlyEntry{home + "/d/s/b", {}, "x"}));
  ASSERT_TRUE(j.markLocalOnly(LocalOnlyEntry{home + "/dd", {}, "x"}));
  // Clearing /d removes /d/a and /d/s/b beneath it but keeps /dd, which only shares the prefix.
  ASSERT_TRUE(j.clearLocalOnly(home + "/d"));
  ASSERT_EQ(j.localOnlyEntries().size(), 1u);
  EXPECT_EQ(j.localOnlyEntries()[0].path, home + "/dd");
  SyncJournal again;
  open(again);
  EXPECT_EQ(again.localOnlyEntries().size(), 1u);
}

// A process that is killed right after a record returns leaves the record
// in the file: each record is its own committed transaction.
TEST_F(SyncJournalTest, ARecordSurvivesAKilledProcess) {
  // The child writes 200 records and then kills itself with SIGKILL, so no destructor or close
  // runs; exit codes 2 and 3 separate a failed open or put from the kill.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit in the child skips atexit handlers and static destructors, which belong to the parent's
  // test run.
  if (child == 0) {
    SyncJournal j;
    std::string err;
    if (!j.open(dir / "journal.sqlite3", home, err)) ::_exit(2);
    for (int32_t i = 1; i <= 200; ++i)
      if (!j.put(file(home + "/f" + std::to_string(i), i))) ::_exit(3);
    ::kill(::getpid(), SIGKILL);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Only a death by SIGKILL counts; exit status 2, 3 or 4 means the child failed before the kill
  // or the kill did not land.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  SyncJournal j;
  open(j);
  EXPECT_EQ(j.size(), 200u);
  EXPECT_EQ(j.byFid(200)->path, home + "/f200");
}

TEST(JournalFilePathTest, OneJournalPerAccountServerAndHomeFolder) {
  // The same four inputs give the same path, placed in the given folder and starting with
  // "journal-".
  const std::string a = JournalFilePath("/s", "alice", "127.0.0.1:8630", "/h/N");
  EXPECT_EQ(a, JournalFilePath("/s", "alice", "127.0.0.1:8630", "/h/N"));
  EXPECT_EQ(a.rfind("/s/journal-", 0), 0u);
  // Changing any one input gives another path; the last case moves one character from the account
  // to the server, so the inputs cannot simply be joined end to end.
  for (const auto& other : {JournalFilePath("/s", "bob", "127.0.0.1:8630", "/h/N"),
                            JournalFilePath("/s", "alice", "127.0.0.1:8631", "/h/N"),
                            JournalFilePath("/s", "alice", "127.0.0.1:8630", "/h/M"),
                            JournalFilePath("/s", "alic", "e127.0.0.1:8630", "/h/N")})
    EXPECT_NE(a, other);
}

}  // namespace
}  // namespace vxa
