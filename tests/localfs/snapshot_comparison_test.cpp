// Comparing stored snapshots with the disk: change detection by file
// identity, and renames and moves recognised by inode.

#include "localfs/snapshot_comparison.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "localfs/busy_paths.h"
#include "localfs/folder_scanner.h"
#include "localfs/snapshot_differences.h"
#include "localfs_test_support.h"

namespace vxa {
namespace {

namespace fs = std::filesystem;
using K = FileEventKind;
using test::Collector;
using test::TempDir;
using test::writeFile;

// Set-up files all get this time, so a change shows only when a test moves it, for example to
// kBase + 5.
constexpr int64_t kBase = 1700000000;  // a fixed last-write time for set-ups

// An expected event with paths relative to the root.
struct Expected {
  // An event kind taken from FileEventKind.
  int32_t kind;
  std::string path;
  // The old path for moves and renames, empty for every other kind.
  std::string second;
};

// The fixture owns a temporary root, the busy paths, a collector and the stored snapshot.
// baseline() fills snap from disk, and compare() checks disk against snap, updates snap and
// returns the events of that one call. Tests that need an order of steps call these in sequence on
// the same snap.
class CompareSnapshotsTest : public ::testing::Test {
 public:
  // A file with the fixed time and the same one-byte content as every other
  // such file: only the inode tells two of them apart.
  void file(const std::string& rel) {
    writeFile(dir / rel);
    test::setWriteTime(dir / rel, kBase);
  }
  void baseline() {
    snap = FolderSnapshot{};
    // snap is reset first, so no entries are left over from an earlier scenario. The busy set is
    // passed, so a file marked busy is treated at baseline time the same way as in the
    // comparisons.
    ScanFolder(dir.path() + "/*", true, snap, nullptr, &busy);
  }
  std::vector<FileEvent> compare() {
    // take() empties the collector, so each compare() returns only its own events.
    CompareSnapshots({&snap}, collector.sink(), &busy);
    return collector.take();
  }
  std::vector<FileEvent> absolute(const std::vector<Expected>& expected) {
    std::vector<FileEvent> out;
    for (const auto& e : expected)
      out.push_back(FileEvent{dir / e.path, e.second.empty() ? "" : dir / e.second, e.kind});
    return out;
  }
  // Scans without busy paths into a new snapshot. Scenarios compare it with snap to show that snap
  // matches disk after a comparison.
  FolderSnapshot freshScan() {
    FolderSnapshot fresh;
    ScanFolder(dir.path() + "/*", true, fresh);
    return fresh;
  }
  // fs::rename throws on failure, which ends the test with an error instead of comparing a set-up
  // that never happened.
  void mv(const std::string& from, const std::string& to) { fs::rename(dir / from, dir / to); }

  TempDir dir;
  BusyPaths busy;
  Collector collector;
  FolderSnapshot snap;
};

// A named case: setup runs before the baseline, change runs after it, and expected lists the
// events in delivery order with relative paths.
struct Scenario {
  const char* name;
  std::function<void(CompareSnapshotsTest&)> setup;
  std::function<void(CompareSnapshotsTest&)> change;
  std::vector<Expected> expected;
};

// Each scenario on disk: set up, baseline, change, compare. Where a new item
// must not get the inode of a deleted one (ext4 hands a freed inode out again
// at once), the new item is made before the old one goes.
TEST_F(CompareSnapshotsTest, WhatTheRulesGive) {
  // All scenarios share the fixture and run one after another on the same root path.
  const Scenario scenarios[] = {
      {"new folder with files",
       [](auto&) {},
       [](auto& t) {
         // Writing n/s/b.txt also creates n/s. The expected events list both folders, parent
         // first, and then the files in path order.
         t.file("n/a.txt");
         t.file("n/s/b.txt");
       },
       {{K::AddFolder, "n", ""}, {K::AddFolder, "n/s", ""}, {K::AddFile, "n/a.txt", ""},
        {K::AddFile, "n/s/b.txt", ""}}},
      {"deleted folder",
       [](auto& t) {
         // One RemoveFolder covers d, its subfolder and its files. keep.txt stays unchanged and
         // must give no event.
         t.file("d/x.txt");
         t.file("d/s/y.txt");
         t.file("keep.txt");
       },
       [](auto& t) { fs::remove_all(t.dir / "d"); },
       {{K::RemoveFolder, "d", ""}}},
      {"renamed folder",
       [](auto& t) {
         // Only the folder rename is reported: its contents keep their identities and give no
         // events of their own.
         t.file("a/x.txt");
         t.file("a/s/y.txt");
       },
       [](auto& t) { t.mv("a", "z"); },
       {{K::RenameFolder, "z", "a"}}},
      {"folder moved to another parent",
       [](auto& t) {
         t.file("d/x.txt");
         // p exists before the baseline, so it is not reported as new.
         test::makeFolder(t.dir / "p");
       },
       [](auto& t) { t.mv("d", "p/d"); },
       {{K::MoveFolder, "p/d", "d"}}},
      {"folder moved to another parent under another name: one move with both paths differing",
       [](auto& t) {
         t.file("d/x.txt");
         test::makeFolder(t.dir / "p");
       },
       [](auto& t) { t.mv("d", "p/e"); },
       {{K::MoveFolder, "p/e", "d"}}},
      {"renamed file",
       [](auto& t) { t.file("a.txt"); },
       [](auto& t) { t.mv("a.txt", "b.txt"); },
       {{K::RenameFile, "b.txt", "a.txt"}}},
      {"moved file",
       [](auto& t) {
         t.file("a.txt");
         test::makeFolder(t.dir / "sub");
       },
       [](auto& t) { t.mv("a.txt", "sub/a.txt"); },
       {{K::MoveFile, "sub/a.txt", "a.txt"}}},
      {"file moved under another name: one move with both paths differing",
       [](auto& t) {
         t.file("a.txt");
         test::makeFolder(t.dir / "sub");
       },
       [](auto& t) { t.mv("a.txt", "sub/b.txt"); },
       {{K::MoveFile, "sub/b.txt", "a.txt"}}},
      {"two files renamed in one burst, with equal content and times: paired by inode",
       [](auto& t) {
         // Both files have equal content and times, so only their inodes can pair the old names
         // with the new ones.
         t.file("a1.txt");
         t.file("b1.txt");
       },
       [](auto& t) {
         // A crosswise rename, reported in order of the new paths: a2.txt, then b2.txt.
         t.mv("a1.txt", "b2.txt");
         t.mv("b1.txt", "a2.txt");
       },
       {{K::RenameFile, "a2.txt", "b1.txt"}, {K::RenameFile, "b2.txt", "a1.txt"}}},
      {"file deleted and another created: an add and a remove",
       [](auto& t) { t.file("a.txt"); },
       [](auto& t) {
         // c.txt differs from a.txt in size and write time, so even a reused inode cannot make it
         // pass for a rename.
         writeFile(t.dir / "c.txt", "other");
         test::setWriteTime(t.dir / "c.txt", kBase + 60);
         fs::remove(t.dir / "a.txt");
       },
       {{K::AddFile, "c.txt", ""}, {K::RemoveFile, "a.txt", ""}}},
      {"file saved through a temporary file renamed over it: a publish",
       [](auto& t) { t.file("a.txt"); },
       [](auto& t) {
         // a.txt ends up with the temporary file's inode. The temporary name was never in the
         // baseline, so it gives neither an add nor a remove, only a publish at a.txt.
         writeFile(t.dir / "a.txt.tmp", "new content");
         t.mv("a.txt.tmp", "a.txt");
       },
       {{K::PublishFile, "a.txt", ""}}},
      {"file renamed over another: the other is published, the first removed",
       [](auto& t) {
         t.file("a.txt");
         // b.txt differs from a.txt in content, so after the rename a.txt's inode sits at b.txt
         // with another identity. The result is a publish there, not a rename.
         writeFile(t.dir / "b.txt", "bb");
       },
       [](auto& t) { t.mv("a.txt", "b.txt"); },
       {{K::PublishFile, "b.txt", ""}, {K::RemoveFile, "a.txt", ""}}},
      {"two files swapped through a third name: both published",
       [](auto& t) {
         // The two sizes differ, so each name's identity changes when the contents are swapped.
         // t.txt exists only between two renames and is never seen.
         writeFile(t.dir / "a.txt", "aaa");
         writeFile(t.dir / "b.txt", "b");
       },
       [](auto& t) {
         t.mv("a.txt", "t.txt");
         t.mv("b.txt", "a.txt");
         t.mv("t.txt", "b.txt");
       },
       {{K::PublishFile, "a.txt", ""}, {K::PublishFile, "b.txt", ""}}},
      {"edited file",
       [](auto& t) { t.file("e.txt"); },
       [](auto& t) { test::setWriteTime(t.dir / "e.txt", kBase + 5); },
       {{K::PublishFile, "e.txt", ""}}},
      {"files without a dot in their path are tracked",
       [](auto& t) { t.file("Makefile"); },
       [](auto& t) {
         // README and bin/tool are new and Makefile is edited. Paths without a dot are tracked
         // like any other, and bin is reported as an added folder.
         t.file("README");
         t.file("bin/tool");
         test::setWriteTime(t.dir / "Makefile", kBase + 5);
       },
       {{K::PublishFile, "Makefile", ""}, {K::AddFolder, "bin", ""}, {K::AddFile, "README", ""},
        {K::AddFile, "bin/tool", ""}}},
      {"changes in a folder and in folders inside it come in path order",
       [](auto& t) {
         // Five files in d and its subfolders b and b.c.
         for (const char* f : {"d/z.txt", "d/b/c.txt", "d/b.c/x.txt", "d/y.txt", "d/b/old.txt"}) t.file(f);
       },
       [](auto& t) {
         // The expected publishes are sorted by byte order of the full path. '.' sorts before '/',
         // so d/b.c/x.txt comes before d/b/c.txt, and both come before d/z.txt. Adds and removes
         // follow, each group in the same path order.
         for (const char* f : {"d/z.txt", "d/b/c.txt", "d/b.c/x.txt"}) test::setWriteTime(t.dir / f, kBase + 5);
         t.file("d/z-new.txt");
         t.file("d/b/new.txt");
         fs::remove(t.dir / "d/y.txt");
         fs::remove(t.dir / "d/b/old.txt");
       },
       {{K::PublishFile, "d/b.c/x.txt", ""}, {K::PublishFile, "d/b/c.txt", ""}, {K::PublishFile, "d/z.txt", ""},
        {K::AddFile, "d/b/new.txt", ""}, {K::AddFile, "d/z-new.txt", ""}, {K::RemoveFile, "d/b/old.txt", ""},
        {K::RemoveFile, "d/y.txt", ""}}},
      {"folder deleted and an unrelated empty folder created",
       [](auto& t) { test::makeFolder(t.dir / "d"); },
       [](auto& t) {
         // Both folders are empty, yet the result is an add and a remove, not a rename.
         test::makeFolder(t.dir / "n");
         fs::remove(t.dir / "d");
       },
       {{K::AddFolder, "n", ""}, {K::RemoveFolder, "d", ""}}},
      {"folder with files deleted and an empty folder created",
       [](auto& t) {
         t.file("d/x.txt");
         t.file("d/s/y.txt");
       },
       [](auto& t) {
         test::makeFolder(t.dir / "n");
         fs::remove_all(t.dir / "d");
       },
       {{K::AddFolder, "n", ""}, {K::RemoveFolder, "d", ""}}},
      {"two empty folders created and one deleted",
       [](auto& t) { test::makeFolder(t.dir / "d"); },
       [](auto& t) {
         test::makeFolder(t.dir / "n1");
         test::makeFolder(t.dir / "n2");
         fs::remove(t.dir / "d");
       },
       {{K::AddFolder, "n1", ""}, {K::AddFolder, "n2", ""}, {K::RemoveFolder, "d", ""}}},
      {"a removed folder does not hide a removed file whose name starts like it",
       [](auto& t) {
         // ab.txt starts with "a" but not with "a/", so the removed folder does not cover it and
         // the file gets its own removal, listed before the folder's.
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
         // AddFolder for n is delivered before the move that puts d into it.
         test::makeFolder(t.dir / "n");
         t.mv("d", "n/d");
       },
       {{K::AddFolder, "n", ""}, {K::MoveFolder, "n/d", "d"}}},
      {"file moved into a new folder",
       [](auto& t) { t.file("f.txt"); },
       [](auto& t) {
         test::makeFolder(t.dir / "n");
         t.mv("f.txt", "n/f.txt");
       },
       {{K::AddFolder, "n", ""}, {K::MoveFile, "n/f.txt", "f.txt"}}},
      {"renamed folder with a new and an edited file inside",
       [](auto& t) {
         t.file("a/x.txt");
         t.file("a/y.txt");
       },
       [](auto& t) {
         // The new file and the edited file are reported under the folder's new name. The add
         // comes before the rename and the publish after it.
         t.mv("a", "z");
         t.file("z/new.txt");
         test::setWriteTime(t.dir / "z/y.txt", kBase + 30);
       },
       {{K::AddFile, "z/new.txt", ""}, {K::RenameFolder, "z", "a"}, {K::PublishFile, "z/y.txt", ""}}},
      {"renamed folder beside an unrelated new folder",
       [](auto& t) { t.file("a/x.txt"); },
       [](auto& t) {
         t.mv("a", "z");
         test::makeFolder(t.dir / "q");
       },
       {{K::AddFolder, "q", ""}, {K::RenameFolder, "z", "a"}}},
      {"file renamed inside a renamed folder",
       [](auto& t) { t.file("a/x.txt"); },
       [](auto& t) {
         // The file rename is reported with both paths under the new folder name, after the folder
         // rename.
         t.mv("a", "z");
         t.mv("z/x.txt", "z/y.txt");
       },
       {{K::RenameFolder, "z", "a"}, {K::RenameFile, "z/y.txt", "z/x.txt"}}},
      {"file moved out of a folder that is then deleted: moved before the folder goes",
       [](auto& t) {
         t.file("d/f.txt");
         t.file("d/g.txt");
       },
       [](auto& t) {
         t.mv("d/f.txt", "f.txt");
         fs::remove_all(t.dir / "d");
       },
       {{K::MoveFile, "f.txt", "d/f.txt"}, {K::RemoveFolder, "d", ""}}},
      {"folder moved out of a folder that is then deleted: moved before the folder goes",
       [](auto& t) {
         t.file("d/s/x.txt");
         t.file("d/y.txt");
       },
       [](auto& t) {
         t.mv("d/s", "s");
         fs::remove_all(t.dir / "d");
       },
       {{K::MoveFolder, "s", "d/s"}, {K::RemoveFolder, "d", ""}}},
      {"subfolder of a renamed folder deleted: removed where it was, before the rename",
       [](auto& t) {
         // The removal uses the subfolder's old path a/s, because it comes before the rename.
         t.file("a/s/x.txt");
         t.file("a/y.txt");
       },
       [](auto& t) {
         t.mv("a", "z");
         fs::remove_all(t.dir / "z/s");
       },
       {{K::RemoveFolder, "a/s", ""}, {K::RenameFolder, "z", "a"}}},
      {"file moved out of a renamed folder: moved from where the rename put it",
       [](auto& t) {
         t.file("a/x.txt");
         t.file("a/y.txt");
       },
       [](auto& t) {
         t.mv("a", "z");
         // The move's old path is z/x.txt, the path the folder rename gave the file.
         t.mv("z/x.txt", "x.txt");
       },
       {{K::RenameFolder, "z", "a"}, {K::MoveFile, "x.txt", "z/x.txt"}}},
      {"file moved out of a subfolder that is deleted inside a renamed folder",
       [](auto& t) {
         t.file("a/d/f.txt");
         t.file("a/d/g.txt");
         t.file("a/y.txt");
       },
       [](auto& t) {
         // The rename comes first, then the move out of z/d, then the removal of z/d, all using
         // the renamed paths.
         t.mv("a", "z");
         t.mv("z/d/f.txt", "f.txt");
         fs::remove_all(t.dir / "z/d");
       },
       {{K::RenameFolder, "z", "a"}, {K::MoveFile, "f.txt", "z/d/f.txt"}, {K::RemoveFolder, "z/d", ""}}},
      {"nothing changed",
       [](auto& t) {
         // No change at all, so no events.
         t.file("a.txt");
         t.file("d/b.txt");
       },
       [](auto&) {},
       {}},
  };
  // Each scenario starts from an empty root. SCOPED_TRACE attaches the scenario's name to any
  // failure inside it.
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    // remove_all deletes the root itself as well, so it is made again on the next line.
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

// One burst holding one change of most kinds. The expected list fixes the delivery order of the
// kinds: publishes, not-ready files, added folders, added files, removed files, removed folders,
// folder moves and file moves.
TEST_F(CompareSnapshotsTest, DeliveryOrder) {
  file("e.txt");
  file("g.txt");
  file("h.txt");
  test::makeFolder(dir / "d");
  test::makeFolder(dir / "m");
  baseline();

  test::setWriteTime(dir / "e.txt", kBase + 5);
  writeFile(dir / "w.txt");
  // w.txt is new and busy, so it is reported as not ready instead of added.
  busy.SetBusy(dir / "w.txt", true);
  test::makeFolder(dir / "n1");
  test::makeFolder(dir / "n2");
  file("f1.txt");
  file("f2.txt");
  fs::remove(dir / "g.txt");
  fs::remove(dir / "d");
  // m moves into the new n2. The move comes after n2's AddFolder, although the add appears earlier
  // only because of its kind.
  mv("m", "n2/m");
  mv("h.txt", "n1/h.txt");
  const auto events = compare();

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

// A change is any change of the file's identity, however small: there is no
// tolerance window any more.
TEST_F(CompareSnapshotsTest, EveryChangeOfTheIdentityIsPublished) {
  // The baseline write time ends at half a second, so a case can step the time a little back or
  // forward inside the same second.
  constexpr int64_t kHalf = 500000000;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    bool published;
  } cases[] = {
      {"second save within the same second, same size",
       [](const std::string& p) {
         // The size stays at 4 bytes ("aaaa" becomes "bbbb"), and only the write time moves, by 1
         // ns.
         writeFile(p, "bbbb");
         test::setWriteTime(p, kBase, kHalf + 1);
       },
       true},
      {"size changed and the write time put back",
       [](const std::string& p) {
         // The write time is put back to the baseline, so the only difference is the size, 5 bytes
         // instead of 4.
         writeFile(p, "aaaaa");
         test::setWriteTime(p, kBase, kHalf);
       },
       true},
      {"write time set to what it was: only the change time moves",
       [this](const std::string& p) {
         // Set again until the clock has moved on from the baseline's change
         // time (file times may be kept to a few milliseconds only).
         const int64_t before = snap.files[p].identity.ctimeNs;
         // waitFor repeats the call until it returns true. Each setWriteTime moves the change time
         // while keeping the write time equal to the baseline's.
         ASSERT_TRUE(test::waitFor([&] {
           test::setWriteTime(p, kBase, kHalf);
           return test::identityOf(p).ctimeNs != before;
         }));
         // The write time is exactly kBase × 10^9 + kHalf = 1700000000500000000 ns, so only the
         // change time differs from the baseline.
         ASSERT_EQ(test::identityOf(p).mtimeNs, kBase * 1000000000 + kHalf);
       },
       true},
      {"write time a nanosecond back", [](const std::string& p) { test::setWriteTime(p, kBase, kHalf - 1); }, true},
      {"write time half a second back", [](const std::string& p) { test::setWriteTime(p, kBase); }, true},
      {"write time 0.9 s forward",
       [](const std::string& p) { test::setWriteTime(p, kBase + 1, kHalf - 100000000); }, true},
      {"write time two seconds back", [](const std::string& p) { test::setWriteTime(p, kBase - 2, kHalf); }, true},
      {"read but not touched", [](const std::string& p) { test::readFile(p); }, false},
      {"not touched", [](const std::string&) {}, false},
  };
  const std::string path = dir / "t.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites the file, resets its time and takes a new baseline, so no case depends on
    // the one before it.
    writeFile(path, "aaaa");
    test::setWriteTime(path, kBase, kHalf);
    baseline();
    c.change(path);
    if (c.published)
      EXPECT_EQ(compare(), absolute({{K::PublishFile, "t.txt", ""}}));
    else
      EXPECT_TRUE(compare().empty());
    // After every comparison, published or not, the stored identity equals the one on disk.
    EXPECT_EQ(snap.files[path].identity, test::identityOf(path));
  }
}

TEST(FileChangedTest, EachPartOfTheIdentityCountsOnceTheFileIsReady) {
  // The fields are size 100, write time, inode 42 and change time, in the order FileIdentity is
  // built with elsewhere in this file.
  const FileIdentity id{100, 1700000000000000000LL, 42, 1700000000000000000LL};
  // Returns a copy of id with one field changed by the given lambda.
  auto with = [&](auto change) {
    FileIdentity i = id;
    change(i);
    return i;
  };
  const struct Case {
    const char* name;
    FileState stored;
    FileState now;
    bool changed;
  } cases[] = {
      {"identical", {id, true, false}, {id, true, false}, false},
      {"size", {id, true, false}, {with([](auto& i) { ++i.size; }), true, false}, true},
      {"write time by a nanosecond", {id, true, false}, {with([](auto& i) { ++i.mtimeNs; }), true, false}, true},
      {"inode", {id, true, false}, {with([](auto& i) { ++i.inode; }), true, false}, true},
      {"change time only", {id, true, false}, {with([](auto& i) { ++i.ctimeNs; }), true, false}, true},
      {"changed but not ready now", {id, true, false}, {with([](auto& i) { ++i.size; }), false, false}, false},
      {"was not ready, ready now with the same identity", {id, false, false}, {id, true, false}, false},
      {"pending baseline entry, file ready", {FileIdentity{}, true, true}, {id, true, false}, true},
      {"pending baseline entry with the same identity", {id, true, true}, {id, true, false}, true},
      {"pending baseline entry, file not ready", {FileIdentity{}, true, true}, {id, false, false}, false},
  };
  // The cases show the rules. A file not ready now never counts as changed. A pending stored entry
  // counts as changed once the file is ready, even with an identical identity. Otherwise any
  // difference in size, write time, inode or change time counts. A file that was not ready before
  // is judged only on its identity.
  for (const auto& c : cases) EXPECT_EQ(FileChanged(c.stored, c.now), c.changed) << c.name;
}

// A new busy file is reported as not ready at every comparison and is left out of snap. Only after
// it is freed is it reported as added, once, and recorded.
TEST_F(CompareSnapshotsTest, FileStillBeingWrittenIsNotReadyUntilItCanBeRead) {
  baseline();
  writeFile(dir / "incoming.txt");
  busy.SetBusy(dir / "incoming.txt", true);
  EXPECT_EQ(compare(), absolute({{K::FileNotReady, "incoming.txt", ""}}));
  EXPECT_EQ(snap.files.count(dir / "incoming.txt"), 0u);
  // Still busy at the next burst: reported again, still not recorded.
  EXPECT_EQ(compare(), absolute({{K::FileNotReady, "incoming.txt", ""}}));
  busy.SetBusy(dir / "incoming.txt", false);
  EXPECT_EQ(compare(), absolute({{K::AddFile, "incoming.txt", ""}}));
  EXPECT_EQ(snap.files.count(dir / "incoming.txt"), 1u);
}

// A known file that turns busy gives no event, and its stored state stays as it was, even after
// the write has finished.
TEST_F(CompareSnapshotsTest, KnownFileThatBecomesBusyKeepsItsState) {
  file("k.txt");
  baseline();
  const FileState before = snap.files[dir / "k.txt"];
  writeFile(dir / "k.txt", "being written");
  busy.SetBusy(dir / "k.txt", true);
  EXPECT_TRUE(compare().empty());
  EXPECT_EQ(snap.files[dir / "k.txt"], before);
  // Still busy when the write ends: the finished identity is not taken
  // either.
  test::setWriteTime(dir / "k.txt", kBase + 100);
  EXPECT_TRUE(compare().empty());
  EXPECT_EQ(snap.files[dir / "k.txt"], before);
  busy.SetBusy(dir / "k.txt", false);
  // Once readable, the change it hid is reported.
  EXPECT_EQ(compare(), absolute({{K::PublishFile, "k.txt", ""}}));
  EXPECT_EQ(snap.files[dir / "k.txt"].identity, test::identityOf(dir / "k.txt"));
}

// A pending entry (a file whose add or publish is queued anyway) is never
// published, whatever its content became; after the comparison it is an
// ordinary entry, whose next change is published.
TEST_F(CompareSnapshotsTest, PendingBaselineEntryIsNeverPublished) {
  file("p.txt");
  file("q.txt");
  file("gone.txt");
  baseline();
  // All three entries become pending with an empty identity. p.txt is then changed, q.txt is left
  // alone and gone.txt is deleted.
  for (const char* name : {"p.txt", "q.txt", "gone.txt"}) snap.files[dir / name] = FileState{{}, true, true};
  test::setWriteTime(dir / "p.txt", kBase + 7);  // changed; q.txt is as it was
  fs::remove(dir / "gone.txt");
  // A pending entry whose file is gone is still reported as removed.
  EXPECT_EQ(compare(), absolute({{K::RemoveFile, "gone.txt", ""}}));
  for (const char* name : {"p.txt", "q.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(snap.files[dir / name].pending);
    EXPECT_EQ(snap.files[dir / name].identity, test::identityOf(dir / name));
  }
  // q.txt is now an ordinary entry, so this change is published.
  test::setWriteTime(dir / "q.txt", kBase + 8);
  EXPECT_EQ(compare(), absolute({{K::PublishFile, "q.txt", ""}}));

  // A pending entry of a file that is busy stays pending until it is ready.
  snap.files[dir / "p.txt"] = FileState{{}, true, true};
  busy.SetBusy(dir / "p.txt", true);
  EXPECT_TRUE(compare().empty());
  EXPECT_TRUE(snap.files[dir / "p.txt"].pending);
  busy.SetBusy(dir / "p.txt", false);
  EXPECT_TRUE(compare().empty());
  EXPECT_FALSE(snap.files[dir / "p.txt"].pending);
}

// ext4 gives a new file the inode of a file deleted just before. Such a file
// is taken for the deleted one only when its size and write time agree too.
TEST_F(CompareSnapshotsTest, NewFileWithADeletedFilesInodeIsNotTakenForIt) {
  // Counts the rounds where the new file got the deleted file's inode. The count is only recorded,
  // since it depends on the filesystem.
  int reused = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(dir.path());
    test::makeFolder(dir.path());
    file("a.txt");
    baseline();
    const uint64_t old = test::inodeOf(dir / "a.txt");
    fs::remove(dir / "a.txt");
    // The new file has another size and write time, so it gives an add and a remove whether or not
    // the inode was reused.
    writeFile(dir / "c.txt", "other content");
    if (test::inodeOf(dir / "c.txt") == old) ++reused;
    EXPECT_EQ(compare(), absolute({{K::AddFile, "c.txt", ""}, {K::RemoveFile, "a.txt", ""}}));
  }
  // Same size and write time as well: indistinguishable from a rename, and
  // reported as one when the inode was reused.
  fs::remove_all(dir.path());
  test::makeFolder(dir.path());
  file("a.txt");
  baseline();
  const uint64_t old = test::inodeOf(dir / "a.txt");
  fs::remove(dir / "a.txt");
  file("c.txt");
  // Which result to expect depends on whether this round reused the inode.
  if (test::inodeOf(dir / "c.txt") == old)
    EXPECT_EQ(compare(), absolute({{K::RenameFile, "c.txt", "a.txt"}}));
  else
    EXPECT_EQ(compare(), absolute({{K::AddFile, "c.txt", ""}, {K::RemoveFile, "a.txt", ""}}));
  RecordProperty("InodeReusedRounds", reused);
}

// The whole root is renamed away. Nothing is reported and snap stays as it was, instead of
// everything being reported as removed.
TEST_F(CompareSnapshotsTest, VanishedRootReportsNothingRemoved) {
  file("a.txt");
  file("d/b.txt");
  baseline();
  const FolderSnapshot before = snap;
  const std::string moved = dir.path() + "-away";
  fs::rename(dir.path(), moved);
  EXPECT_TRUE(compare().empty());
  EXPECT_EQ(snap, before);
  // The root is put back so that the TempDir can clean it up.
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
  // open returns the lowest free descriptor. With a limit of probe + 1, only that one descriptor
  // can still be opened: if probe is 3, the limit is 4 and only descriptor 3 is free.
  const int probe = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(probe, 0);
  ::close(probe);
  struct rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(probe) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // The comparison is called directly so that the limit is restored before the events are taken.
  CompareSnapshots({&snap}, collector.sink(), &busy);
  ::setrlimit(RLIMIT_NOFILE, &old);

  // Failed listings give no removals, and snap is left exactly as it was.
  EXPECT_TRUE(collector.take().empty());
  EXPECT_EQ(snap, before);
  // Listing works again: a real removal is then reported.
  fs::remove_all(dir / "sub");
  EXPECT_EQ(compare(), absolute({{K::RemoveFolder, "sub", ""}}));
}

// Both roots are compared in one call, so a file moved from one root to the other is paired as a
// move instead of a remove and an add.
TEST_F(CompareSnapshotsTest, SeveralRootsShareOneSetOfWorkingLists) {
  TempDir other;
  file("one.txt");
  file("moving.txt");  // moved to the other root: paired across them
  writeFile(other / "two.txt");
  baseline();
  FolderSnapshot second;
  ScanFolder(other.path() + "/*", true, second);
  writeFile(other / "three.txt");
  writeFile(other / "four.txt");
  fs::remove(dir / "one.txt");
  fs::rename(dir / "moving.txt", other / "moving.txt");
  CompareSnapshots({&snap, &second}, collector.sink(), &busy);
  // The adds in the second root come first in path order, then the removal, then the move across
  // roots.
  EXPECT_EQ(collector.take(), (std::vector<FileEvent>{{other / "four.txt", "", K::AddFile},
                                                      {other / "three.txt", "", K::AddFile},
                                                      {dir / "one.txt", "", K::RemoveFile},
                                                      {other / "moving.txt", dir / "moving.txt", K::MoveFile}}));
  // second now holds two.txt, three.txt, four.txt and moving.txt, while snap has lost both of its
  // files.
  EXPECT_EQ(second.files.size(), 4u);
  EXPECT_TRUE(snap.files.empty());
}

// A path is covered only when it begins with a listed folder followed by '/'. The folder itself,
// its parent and /h/ab.txt are not covered.
TEST(IsCoveredTest, NeedsTheSeparatorAfterTheFolder) {
  const std::vector<std::string> folders{"/h/a", "/h/q/r"};
  EXPECT_TRUE(IsCovered("/h/a/x.txt", folders));
  EXPECT_TRUE(IsCovered("/h/q/r/s/t.txt", folders));
  EXPECT_FALSE(IsCovered("/h/ab.txt", folders));
  EXPECT_FALSE(IsCovered("/h/a", folders));
  EXPECT_FALSE(IsCovered("/h/q", folders));
}

// DeriveFileEvents on differences written out by hand: inodes, sizes and
// times that the disk cannot be made to give on purpose (reuse, unknown
// inodes, nested moves).
struct Item {
  // Cases set the fields by position as {path, inode, size, mtime, ctime}, so the fields left out
  // keep these defaults.
  std::string path;
  uint64_t inode;
  int64_t size = 10;
  int64_t mtime = 1000;
  int64_t ctime = 1000;
};

struct DeriveCase {
  const char* name;
  std::vector<Item> removedFolders;
  std::vector<Item> addedFolders;
  std::vector<Item> removedFiles;
  std::vector<Item> addedFiles;
  std::vector<FileEvent> expected;
};

// Builds the differences by hand. Each list is sorted by path, and the folders of both lists
// record their inodes in one folderInodes map keyed by path.
SnapshotDifferences differencesOf(const DeriveCase& c) {
  // In key order, as a comparison collects them.
  auto sorted = [](std::vector<Item> items) {
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.path < b.path; });
    return items;
  };
  SnapshotDifferences d;
  for (const auto& f : sorted(c.removedFolders)) {
    d.removedFolders.push_back(f.path);
    d.folderInodes[f.path] = f.inode;
  }
  for (const auto& f : sorted(c.addedFolders)) {
    d.addedFolders.push_back(f.path);
    d.folderInodes[f.path] = f.inode;
  }
  for (const auto& f : sorted(c.removedFiles))
    d.removedFiles.emplace_back(f.path, FileIdentity{f.size, f.mtime, f.inode, f.ctime});
  for (const auto& f : sorted(c.addedFiles))
    d.addedFiles.emplace_back(f.path, FileIdentity{f.size, f.mtime, f.inode, f.ctime});
  return d;
}

TEST(DeriveFileEventsTest, PairsByInodeAndNeverLosesAChange) {
  using test::ev;
  // The expected lists show how pairing works. With "one inode, two new files", b.txt comes first
  // in path order and is paired, while c.txt is added. In the nested cases a later move or removal
  // uses the path an earlier folder rename gave it, for example /r/z/d/f.txt.
  const DeriveCase cases[] = {
      {"a new file with a deleted file's inode but another size", {}, {},
       {{"/r/a.txt", 5, 10}}, {{"/r/c.txt", 5, 11}},
       {ev(K::AddFile, "/r/c.txt"), ev(K::RemoveFile, "/r/a.txt")}},
      {"a new file with a deleted file's inode but another write time", {}, {},
       {{"/r/a.txt", 5, 10, 1000}}, {{"/r/c.txt", 5, 10, 1001}},
       {ev(K::AddFile, "/r/c.txt"), ev(K::RemoveFile, "/r/a.txt")}},
      {"inode, size and write time agree: renamed, whatever the change time", {}, {},
       {{"/r/a.txt", 5, 10, 1000, 1000}}, {{"/r/c.txt", 5, 10, 1000, 2000}},
       {ev(K::RenameFile, "/r/c.txt", "/r/a.txt")}},
      {"unknown inodes never pair", {}, {},
       {{"/r/a.txt", 0}}, {{"/r/c.txt", 0}},
       {ev(K::AddFile, "/r/c.txt"), ev(K::RemoveFile, "/r/a.txt")}},
      {"folders with unknown inodes never pair", {{"/r/d", 0}}, {{"/r/n", 0}}, {}, {},
       {ev(K::AddFolder, "/r/n"), ev(K::RemoveFolder, "/r/d")}},
      {"one inode, two new files: one move, one add", {}, {},
       {{"/r/a.txt", 5}}, {{"/r/b.txt", 5}, {"/r/c.txt", 5}},
       {ev(K::AddFile, "/r/c.txt"), ev(K::RenameFile, "/r/b.txt", "/r/a.txt")}},
      {"a new folder with a deleted folder's inode is taken for it: its old contents are removed first",
       {{"/r/d", 7}, {"/r/d/s", 9}}, {{"/r/n", 7}},
       {{"/r/d/x.txt", 8}}, {},
       {ev(K::RemoveFile, "/r/d/x.txt"), ev(K::RemoveFolder, "/r/d/s"), ev(K::RenameFolder, "/r/n", "/r/d")}},
      {"folder moved and renamed", {{"/r/d", 7}}, {{"/r/p/e", 7}}, {{"/r/d/x.txt", 8}}, {{"/r/p/e/x.txt", 8}},
       {ev(K::MoveFolder, "/r/p/e", "/r/d")}},
      {"file whose content changed inside a moved folder", {{"/r/d", 7}}, {{"/r/p/d", 7}},
       {{"/r/d/x.txt", 8, 10}}, {{"/r/p/d/x.txt", 8, 12}},
       {ev(K::MoveFolder, "/r/p/d", "/r/d"), ev(K::PublishFile, "/r/p/d/x.txt")}},
      {"folder moved out of a renamed folder", {{"/r/a", 1}, {"/r/a/s", 2}}, {{"/r/s2", 2}, {"/r/z", 1}}, {}, {},
       {ev(K::RenameFolder, "/r/z", "/r/a"), ev(K::MoveFolder, "/r/s2", "/r/z/s")}},
      {"file moved into a renamed folder", {{"/r/a", 1}}, {{"/r/z", 1}},
       {{"/r/f.txt", 5}}, {{"/r/z/f.txt", 5}},
       {ev(K::RenameFolder, "/r/z", "/r/a"), ev(K::MoveFile, "/r/z/f.txt", "/r/f.txt")}},
      {"folder moved out of a deleted folder inside a deleted folder",
       {{"/r/a", 1}, {"/r/a/d", 2}, {"/r/a/d/e", 3}}, {{"/r/e", 3}}, {}, {},
       {ev(K::MoveFolder, "/r/e", "/r/a/d/e"), ev(K::RemoveFolder, "/r/a")}},
      {"file moved out of a deleted folder inside a renamed folder",
       {{"/r/a", 1}, {"/r/a/d", 2}}, {{"/r/z", 1}},
       {{"/r/a/d/f.txt", 3}, {"/r/a/d/g.txt", 4}}, {{"/r/f.txt", 3}},
       {ev(K::RenameFolder, "/r/z", "/r/a"), ev(K::MoveFile, "/r/f.txt", "/r/z/d/f.txt"),
        ev(K::RemoveFolder, "/r/z/d")}},
      {"folder moved out of a deleted folder inside a renamed folder",
       {{"/r/a", 1}, {"/r/a/d", 2}, {"/r/a/d/e", 3}}, {{"/r/e", 3}, {"/r/z", 1}}, {}, {},
       {ev(K::RenameFolder, "/r/z", "/r/a"), ev(K::MoveFolder, "/r/e", "/r/z/d/e"), ev(K::RemoveFolder, "/r/z/d")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs DeriveFileEvents on its hand-made differences and compares the whole event
    // sequence, order included.
    EXPECT_EQ(DeriveFileEvents(differencesOf(c)), c.expected);
  }
}

}  // namespace
}  // namespace vxa
