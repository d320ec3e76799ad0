#include "localfs/snapshot_comparison.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "localfs/busy_paths.h"
#include "localfs/folder_scanner.h"
#include "localfs_test_support.h"

namespace vxa {
namespace {

namespace fs = std::filesystem;
using test::Collector;
using test::TempDir;
using test::writeFile;

constexpr int64_t kBase = 1700000000;  // a fixed last-write time for set-ups

// An expected event with paths relative to the root.
struct Expected {
  int32_t kind;
  std::string path;
  std::string second;
};

class CompareSnapshotsTest : public ::testing::Test {
 public:
  void SetUp() override {
    test::resetLocalState();
    SetEventSink(&Collector::sink);
  }
  void TearDown() override { test::resetLocalState(); }

  // A file with the fixed time, so that only deliberate changes move it.
  void file(const std::string& rel) {
    writeFile(dir / rel);
    test::setWriteTime(dir / rel, kBase);
  }
  void baseline() {
    snap = FolderSnapshot{};
    ScanFolder(dir.path() + "/*", true, snap);
  }
  std::vector<FileEvent> compare() {
    CompareSnapshots({&snap});
    return Collector::take();
  }
  std::vector<FileEvent> absolute(const std::vector<Expected>& expected) {
    std::vector<FileEvent> out;
    for (const auto& e : expected)
      out.push_back(FileEvent{dir / e.path, e.second.empty() ? "" : dir / e.second, e.kind});
    return out;
  }
  FolderSnapshot freshScan() {
    FolderSnapshot fresh;
    ScanFolder(dir.path() + "/*", true, fresh);
    return fresh;
  }

  TempDir dir;
  FolderSnapshot snap;
};

struct Scenario {
  const char* name;
  std::function<void(CompareSnapshotsTest&)> setup;
  std::function<void(CompareSnapshotsTest&)> change;
  std::vector<Expected> expected;
};

void mv(CompareSnapshotsTest& t, const std::string& from, const std::string& to) {
  fs::rename(t.dir / from, t.dir / to);
}

TEST_F(CompareSnapshotsTest, WhatTheRulesGive) {
  using K = FileEventKind;
  const Scenario scenarios[] = {
      {"new folder with files",
       [](auto&) {},
       [](auto& t) {
         t.file("n/a.txt");
         t.file("n/s/b.txt");
       },
       {{K::AddFolder, "n", ""}, {K::AddFolder, "n/s", ""}, {K::AddFile, "n/a.txt", ""},
        {K::AddFile, "n/s/b.txt", ""}}},
      {"deleted folder",
       [](auto& t) {
         t.file("d/x.txt");
         t.file("d/s/y.txt");
         t.file("keep.txt");
       },
       [](auto& t) { fs::remove_all(t.dir / "d"); },
       {{K::RemoveFolder, "d", ""}}},
      {"renamed folder",
       [](auto& t) {
         t.file("a/x.txt");
         t.file("a/s/y.txt");
       },
       [](auto& t) { mv(t, "a", "z"); },
       {{K::RenameFolder, "z", "a"}}},
      {"folder moved to another parent",
       [](auto& t) {
         t.file("d/x.txt");
         test::makeFolder(t.dir / "p");
       },
       [](auto& t) { mv(t, "d", "p/d"); },
       {{K::MoveFolder, "p/d", "d"}}},
      {"renamed file",
       [](auto& t) { t.file("a.txt"); },
       [](auto& t) { mv(t, "a.txt", "b.txt"); },
       {{K::RenameFile, "b.txt", "a.txt"}}},
      {"moved file",
       [](auto& t) {
         t.file("a.txt");
         test::makeFolder(t.dir / "sub");
       },
       [](auto& t) { mv(t, "a.txt", "sub/a.txt"); },
       {{K::MoveFile, "sub/a.txt", "a.txt"}}},
      {"file deleted and another created: a rename that also carries the new content",
       [](auto& t) { t.file("a.txt"); },
       [](auto& t) {
         fs::remove(t.dir / "a.txt");
         writeFile(t.dir / "c.txt");
         test::setWriteTime(t.dir / "c.txt", kBase + 60);
       },
       {{K::RenameFile, "c.txt", "a.txt"}, {K::PublishFile, "c.txt", ""}}},
      {"edited file",
       [](auto& t) { t.file("e.txt"); },
       [](auto& t) { test::setWriteTime(t.dir / "e.txt", kBase + 5); },
       {{K::PublishFile, "e.txt", ""}}},
      {"two files renamed in one burst are sent as adds and removes, never half lost",
       [](auto& t) {
         t.file("a1.txt");
         t.file("b1.txt");
       },
       [](auto& t) {
         mv(t, "a1.txt", "a2.txt");
         mv(t, "b1.txt", "b2.txt");
       },
       {{K::AddFile, "a2.txt", ""}, {K::AddFile, "b2.txt", ""}, {K::RemoveFile, "a1.txt", ""},
        {K::RemoveFile, "b1.txt", ""}}},
      {"folder deleted and an unrelated empty folder created",
       [](auto& t) { test::makeFolder(t.dir / "d"); },
       [](auto& t) {
         fs::remove(t.dir / "d");
         test::makeFolder(t.dir / "n");
       },
       {{K::RenameFolder, "n", "d"}}},
      {"folder with files deleted and an empty folder created: the files go too",
       [](auto& t) {
         t.file("d/x.txt");
         t.file("d/s/y.txt");
       },
       [](auto& t) {
         fs::remove_all(t.dir / "d");
         test::makeFolder(t.dir / "n");
       },
       {{K::RemoveFile, "d/x.txt", ""}, {K::RemoveFolder, "d/s", ""}, {K::RenameFolder, "n", "d"}}},
      {"two empty folders created and one deleted",
       [](auto& t) { test::makeFolder(t.dir / "d"); },
       [](auto& t) {
         fs::remove(t.dir / "d");
         test::makeFolder(t.dir / "n1");
         test::makeFolder(t.dir / "n2");
       },
       {{K::AddFolder, "n1", ""}, {K::AddFolder, "n2", ""}, {K::RemoveFolder, "d", ""}}},
      {"a removed folder does not hide a removed file whose name starts like it",
       [](auto& t) {
         t.file("a/x.txt");
         t.file("ab.txt");
       },
       [](auto& t) {
         fs::remove_all(t.dir / "a");
         fs::remove(t.dir / "ab.txt");
       },
       {{K::RemoveFile, "ab.txt", ""}, {K::RemoveFolder, "a", ""}}},
      {"folder moved into a new folder",
       [](auto& t) { t.file("d/x.txt"); },
       [](auto& t) {
         test::makeFolder(t.dir / "n");
         mv(t, "d", "n/d");
       },
       {{K::AddFolder, "n", ""}, {K::MoveFolder, "n/d", "d"}}},
      {"file moved into a new folder",
       [](auto& t) { t.file("f.txt"); },
       [](auto& t) {
         test::makeFolder(t.dir / "n");
         mv(t, "f.txt", "n/f.txt");
       },
       {{K::AddFolder, "n", ""}, {K::MoveFile, "n/f.txt", "f.txt"}}},
      {"renamed folder with a new and an edited file inside",
       [](auto& t) {
         t.file("a/x.txt");
         t.file("a/y.txt");
       },
       [](auto& t) {
         mv(t, "a", "z");
         t.file("z/new.txt");
         test::setWriteTime(t.dir / "z/y.txt", kBase + 30);
       },
       {{K::AddFile, "z/new.txt", ""}, {K::RenameFolder, "z", "a"}, {K::PublishFile, "z/y.txt", ""}}},
      {"renamed folder beside an unrelated new folder: contents are sent again, not lost",
       [](auto& t) { t.file("a/x.txt"); },
       [](auto& t) {
         mv(t, "a", "z");
         test::makeFolder(t.dir / "q");
       },
       {{K::AddFolder, "q", ""}, {K::AddFolder, "z", ""}, {K::AddFile, "z/x.txt", ""},
        {K::RemoveFolder, "a", ""}}},
      {"file renamed inside a renamed folder",
       [](auto& t) { t.file("a/x.txt"); },
       [](auto& t) {
         mv(t, "a", "z");
         mv(t, "z/x.txt", "z/y.txt");
       },
       {{K::RenameFolder, "z", "a"}, {K::RenameFile, "z/y.txt", "z/x.txt"}}},
      {"nothing changed",
       [](auto& t) {
         t.file("a.txt");
         t.file("d/b.txt");
       },
       [](auto&) {},
       {}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    fs::remove_all(dir.path());
    test::makeFolder(dir.path());
    s.setup(*this);
    baseline();
    s.change(*this);
    EXPECT_EQ(compare(), absolute(s.expected));
    // Afterwards the stored snapshot is what is on disk, so a second
    // comparison finds nothing.
    EXPECT_EQ(snap, freshScan());
    EXPECT_TRUE(compare().empty());
  }
}

TEST_F(CompareSnapshotsTest, DeliveryOrder) {
  using K = FileEventKind;
  file("e.txt");
  file("g.txt");
  file("h.txt");
  test::makeFolder(dir / "d");
  test::makeFolder(dir / "m");
  baseline();

  test::setWriteTime(dir / "e.txt", kBase + 5);
  writeFile(dir / "w.txt");
  busyPaths().SetBusy(dir / "w.txt", true);
  test::makeFolder(dir / "n1");
  test::makeFolder(dir / "n2");
  file("f1.txt");
  file("f2.txt");
  fs::remove(dir / "g.txt");
  fs::remove(dir / "d");
  mv(*this, "m", "n2/m");
  mv(*this, "h.txt", "n1/h.txt");
  const auto events = compare();
  busyPaths().SetBusy(dir / "w.txt", false);

  EXPECT_EQ(events, absolute({{K::PublishFile, "e.txt", ""},
                              {K::FileNotReady, "w.txt", ""},
                              {K::AddFolder, "n1", ""},
                              {K::AddFolder, "n2", ""},
                              {K::AddFile, "f1.txt", ""},
                              {K::AddFile, "f2.txt", ""},
                              {K::RemoveFile, "g.txt", ""},
                              {K::RemoveFolder, "d", ""},
                              {K::MoveFolder, "n2/m", "m"},
                              {K::MoveFile, "n1/h.txt", "h.txt"}}));
}

TEST_F(CompareSnapshotsTest, TimeToleranceIsOneSecond) {
  struct Case {
    int64_t seconds;
    int64_t nanoseconds;
    bool published;
  } cases[] = {
      {-1, 500000000, false},  // half a second back
      {-2, 0, true},           // two seconds back
      {0, 900000000, false},   // 0.9 s forward
      {1, 500000000, true},    // 1.5 s forward
      {0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << "s " << c.nanoseconds << "ns");
    file("t.txt");
    baseline();
    test::setWriteTime(dir / "t.txt", kBase + c.seconds, c.nanoseconds);
    const auto events = compare();
    if (c.published)
      EXPECT_EQ(events, absolute({{FileEventKind::PublishFile, "t.txt", ""}}));
    else
      EXPECT_TRUE(events.empty());
  }
}

TEST(FileTimeChangedTest, HalvesAndWrapAround) {
  const uint64_t t = 0x01D0000000000000ULL;
  struct Case {
    uint64_t old, now;
    bool changed;
  } cases[] = {
      {t, t + 10000000, false},           // exactly one second
      {t, t + 10000001, true},
      {t + 10000001, t, true},            // backwards
      {t, 0, false},                      // unreadable now
      {0x0000000500000001ULL, 0x00000005FFFFFF00ULL, true},  // 429 s apart, same high half
      {0x00000005FFFFFFFFULL, 0x0000000600000000ULL, true},  // 100 ns apart, high halves differ
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileTimeChanged(FileTime::fromValue(c.old), FileTime::fromValue(c.now)), c.changed)
        << std::hex << c.old << " -> " << c.now;
}

TEST_F(CompareSnapshotsTest, FileStillBeingWrittenIsNotReadyUntilItCanBeRead) {
  baseline();
  writeFile(dir / "incoming.txt");
  busyPaths().SetBusy(dir / "incoming.txt", true);
  EXPECT_EQ(compare(), absolute({{FileEventKind::FileNotReady, "incoming.txt", ""}}));
  EXPECT_EQ(snap.files.count(dir / "incoming.txt"), 0u);
  // Still busy at the next burst: reported again, still not recorded.
  EXPECT_EQ(compare(), absolute({{FileEventKind::FileNotReady, "incoming.txt", ""}}));
  busyPaths().SetBusy(dir / "incoming.txt", false);
  EXPECT_EQ(compare(), absolute({{FileEventKind::AddFile, "incoming.txt", ""}}));
  EXPECT_EQ(snap.files.count(dir / "incoming.txt"), 1u);
}

TEST_F(CompareSnapshotsTest, KnownFileThatBecomesBusyKeepsItsTime) {
  file("k.txt");
  baseline();
  const FileTime before = snap.files[dir / "k.txt"];
  test::setWriteTime(dir / "k.txt", kBase + 100);
  busyPaths().SetBusy(dir / "k.txt", true);
  EXPECT_TRUE(compare().empty());
  busyPaths().SetBusy(dir / "k.txt", false);
  EXPECT_EQ(snap.files[dir / "k.txt"], before);
  // Once readable, the change it hid is reported.
  EXPECT_EQ(compare(), absolute({{FileEventKind::PublishFile, "k.txt", ""}}));
}

TEST_F(CompareSnapshotsTest, VanishedRootReportsNothingRemoved) {
  file("a.txt");
  file("d/b.txt");
  baseline();
  const FolderSnapshot before = snap;
  const std::string moved = dir.path() + "-away";
  fs::rename(dir.path(), moved);
  EXPECT_TRUE(compare().empty());
  EXPECT_EQ(snap, before);
  fs::rename(moved, dir.path());
}

TEST_F(CompareSnapshotsTest, FolderThatCannotBeListedKeepsItsFormerContents) {
  file("a.txt");
  file("sub/b.txt");
  file("sub/deep/c.txt");
  baseline();
  const FolderSnapshot before = snap;

  // Only one more descriptor may be opened: the root's listing gets it, the
  // listing of "sub" (and every file check) fails as when access is denied.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  const int probe = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(probe, 0);
  ::close(probe);
  struct rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(probe) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  CompareSnapshots({&snap});
  ::setrlimit(RLIMIT_NOFILE, &old);

  EXPECT_TRUE(Collector::take().empty());
  EXPECT_EQ(snap, before);
  // Listing works again: a real removal is then reported.
  fs::remove_all(dir / "sub");
  EXPECT_EQ(compare(), absolute({{FileEventKind::RemoveFolder, "sub", ""}}));
}

TEST_F(CompareSnapshotsTest, SeveralRootsShareOneSetOfWorkingLists) {
  TempDir other;
  file("one.txt");
  writeFile(other / "two.txt");
  baseline();
  FolderSnapshot second;
  ScanFolder(other.path() + "/*", true, second);
  fs::remove(dir / "one.txt");
  writeFile(other / "three.txt");
  writeFile(other / "four.txt");
  CompareSnapshots({&snap, &second});
  const auto events = Collector::take();
  EXPECT_EQ(events, (std::vector<FileEvent>{{other / "four.txt", "", FileEventKind::AddFile},
                                            {other / "three.txt", "", FileEventKind::AddFile},
                                            {dir / "one.txt", "", FileEventKind::RemoveFile}}));
  EXPECT_EQ(second.files.size(), 3u);
  EXPECT_TRUE(snap.files.empty());
}

TEST(IsCoveredTest, NeedsTheSeparatorAfterTheFolder) {
  const std::vector<std::string> folders{"/h/a", "/h/q/r"};
  EXPECT_TRUE(IsCovered("/h/a/x.txt", folders));
  EXPECT_TRUE(IsCovered("/h/q/r/s/t.txt", folders));
  EXPECT_FALSE(IsCovered("/h/ab.txt", folders));
  EXPECT_FALSE(IsCovered("/h/a", folders));
  EXPECT_FALSE(IsCovered("/h/q", folders));
}

TEST_F(CompareSnapshotsTest, EventsGoToTheEventSink) {
  // Without a sink of its own the comparison feeds the queue.
  SetEventSink(nullptr);
  EXPECT_EQ(EventSink(), &HandleFileEvent);
  baseline();
  file("q.txt");
  CompareSnapshots({&snap});
  EXPECT_EQ(fileEventQueue().events(), (std::vector<FileEvent>{{dir / "q.txt", "", FileEventKind::AddFile}}));
}

}  // namespace
}  // namespace vxa
