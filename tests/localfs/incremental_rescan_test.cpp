// Rescanning only what the notifications name: on random workloads the
// events and the stored snapshot equal those of a full comparison of the
// same trees; the watches follow folders that are renamed and moved; lost
// notifications fall back to a full rescan.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <random>

#include "localfs/busy_paths.h"
#include "localfs/change_watcher.h"
#include "localfs/folder_scanner.h"
#include "localfs/snapshot_comparison.h"
#include "localfs_test_support.h"
#include "platform/pollable_event.h"
#include "platform/subtree_change_notification.h"

namespace vxa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using K = FileEventKind;
using test::Collector;
using test::TempDir;
using test::writeFile;

FolderSnapshot scanOf(const std::string& root) {
  FolderSnapshot snapshot;
  ScanFolder(root + "/*", true, snapshot);
  return snapshot;
}

// Reads every record the notification has, until none comes for a moment.
void drainAll(SubtreeChangeNotification& n) {
  while (waitForReadable({n.fd()}, 50ms) == 0) n.drain();
}

// Random changes to a tree on disk: files and folders created, written,
// deleted, renamed and moved, nested, in and out of the tree.
class Workload {
 public:
  Workload(std::string root, std::string outside, unsigned seed)
      : root_(std::move(root)), outside_(std::move(outside)), rng_(seed) {}

  void step() {
    switch (pick(12)) {
      case 0:
      case 1: writeFile(newName(folder(), ".txt"), content()); break;
      case 2: change(file()); break;
      case 3: remove(file()); break;
      case 4: rename(file(), newName(fs::path(file()).parent_path(), ".dat")); break;
      case 5: rename(file(), newName(folder(), "")); break;
      case 6: createFilled(newName(folder(), "")); break;
      case 7: removeTree(inner()); break;
      case 8: rename(inner(), newName(fs::path(inner()).parent_path(), "")); break;
      case 9: moveFolderAndChangeInside(); break;
      case 10: outAndIn(); break;
      default: fs::create_directory(newName(folder(), "")); break;
    }
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  std::string content() { return std::string(pick(40), 'c'); }

  std::vector<std::string> list(bool folders) {
    std::vector<std::string> out;
    if (folders) out.push_back(root_);
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_directory() == folders) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string folder() {
    const auto all = list(true);
    return all[pick(all.size())];
  }
  // A folder below the root, or empty when there is none.
  std::string inner() {
    const auto all = list(true);
    return all.size() < 2 ? std::string() : all[1 + pick(all.size() - 1)];
  }
  std::string file() {
    const auto all = list(false);
    return all.empty() ? std::string() : all[pick(all.size())];
  }
  std::string newName(const fs::path& folder, const char* suffix) {
    return folder / ("n" + std::to_string(next_++) + suffix);
  }

  void change(const std::string& path) {
    if (path.empty()) return;
    if (pick(2) == 0) {
      std::ofstream(path, std::ios::app) << content() << "more";
    } else {
      test::setWriteTime(path, 1700000000 + static_cast<int64_t>(pick(1000)));
    }
  }
  void remove(const std::string& path) {
    if (!path.empty()) fs::remove(path);
  }
  void removeTree(const std::string& path) {
    if (!path.empty()) fs::remove_all(path);
  }
  void rename(const std::string& from, const std::string& to) {
    if (from.empty()) return;
    std::error_code ec;  // a folder moved into itself is refused, and skipped
    fs::rename(from, to, ec);
  }
  void createFilled(const std::string& path) {
    fs::create_directory(path);
    for (size_t i = pick(4); i > 0; --i) writeFile(newName(path, ".txt"), content());
    const std::string sub = newName(path, "");
    fs::create_directory(sub);
    for (size_t i = pick(3); i > 0; --i) writeFile(newName(sub, ""), content());
  }
  // A folder moved to another parent, then changed at its new place: a new
  // file, a new folder, a changed and a removed file inside it.
  void moveFolderAndChangeInside() {
    const std::string from = inner();
    if (from.empty()) return;
    const std::string to = newName(folder(), "");
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return;
    writeFile(newName(to, ".txt"), content());
    fs::create_directory(newName(to, ""));
    std::vector<std::string> inside;
    for (const auto& e : fs::recursive_directory_iterator(to))
      if (!e.is_directory()) inside.push_back(e.path());
    if (inside.size() > 1) change(inside[pick(inside.size())]);
    if (inside.size() > 2) remove(inside[0]);
  }
  // A folder goes out of the tree, is changed there and comes back under
  // another name, or a new tree comes in from outside.
  void outAndIn() {
    const std::string away = outside_ + "/away" + std::to_string(next_++);
    const std::string from = inner();
    if (!from.empty() && pick(2) == 0) {
      fs::rename(from, away);
      writeFile(away + "/while-out.txt", content());
      fs::rename(away, newName(folder(), ""));
    } else {
      createFilled(away);
      fs::rename(away, newName(folder(), ""));
    }
  }

  std::string root_;
  std::string outside_;
  std::mt19937 rng_;
  int next_ = 0;
};

class IncrementalRescanSeeds : public ::testing::TestWithParam<unsigned> {};

TEST_P(IncrementalRescanSeeds, EventsAndSnapshotEqualThoseOfAFullComparison) {
  TempDir dir, outside;
  Workload work(dir.path(), outside.path(), GetParam());
  for (int i = 0; i < 25; ++i) work.step();
  SubtreeChangeNotification notification;
  ASSERT_TRUE(notification.open(dir.path()));
  FolderSnapshot incremental = scanOf(dir.path());
  std::set<std::string> notReady;
  size_t events = 0;
  for (int burst = 0; burst < 15; ++burst) {
    SCOPED_TRACE("burst " + std::to_string(burst));
    FolderSnapshot full = incremental;
    const int steps = 1 + burst % 6;
    for (int i = 0; i < steps; ++i) work.step();
    drainAll(notification);
    const ChangedFolders changed = notification.takeChanges();
    // Nothing in these workloads makes the notifications uncertain.
    EXPECT_FALSE(changed.full);

    Collector fromFull, fromIncremental;
    CompareSnapshots({&full}, fromFull.sink());
    CompareSnapshotRescans({SnapshotRescan{&incremental, &changed, &notReady}}, fromIncremental.sink());
    const auto expected = fromFull.take();
    events += expected.size();
    EXPECT_EQ(fromIncremental.take(), expected);
    EXPECT_EQ(incremental, full);
    ASSERT_EQ(incremental, scanOf(dir.path()));
  }
  EXPECT_GT(events, 15u);  // the workload did change things
}

INSTANTIATE_TEST_SUITE_P(Seeds, IncrementalRescanSeeds, ::testing::Values(1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u, 55u, 89u));

// The path of every watch after folders are renamed, moved, swapped through
// a third name and moved out of and back into the tree; a change below a
// moved folder is then named under its new path, without a full rescan.
TEST(SubtreeChangeNotificationTest, WatchPathsFollowRenamesAndMoves) {
  TempDir dir, outside;
  fs::create_directories(dir / "a/b/c");
  fs::create_directories(dir / "q");
  fs::create_directories(dir / "s");
  SubtreeChangeNotification n;
  ASSERT_TRUE(n.open(dir.path()));
  const int a = n.watchOf(dir / "a"), b = n.watchOf(dir / "a/b"), c = n.watchOf(dir / "a/b/c");
  const int q = n.watchOf(dir / "q"), s = n.watchOf(dir / "s");
  ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0 && q >= 0 && s >= 0);
  n.takeChanges();

  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::pair<int, std::string>> paths;  // descriptor -> its folder now
    std::string gone;                                // a path without a watch now
    std::string changedBelow;                        // a file written below a moved folder
  } steps[] = {
      {"folder renamed", [&] { fs::rename(dir / "a", dir / "z"); },
       {{a, dir / "z"}, {b, dir / "z/b"}, {c, dir / "z/b/c"}}, dir / "a", "z/b/c/x.txt"},
      {"subfolder moved to another parent", [&] { fs::rename(dir / "z/b", dir / "q/b"); },
       {{a, dir / "z"}, {b, dir / "q/b"}, {c, dir / "q/b/c"}}, dir / "z/b", "q/b/c/y.txt"},
      {"two folders swapped through a third name",
       [&] {
         fs::rename(dir / "q", dir / "t");
         fs::rename(dir / "s", dir / "q");
         fs::rename(dir / "t", dir / "s");
       },
       {{q, dir / "s"}, {s, dir / "q"}, {b, dir / "s/b"}, {c, dir / "s/b/c"}}, dir / "t", "s/b/c/z.txt"},
      {"folder moved out of the tree and back under another name",
       [&] {
         fs::rename(dir / "s/b", outside / "b");
         fs::rename(outside / "b", dir / "back");
       },
       {{q, dir / "s"}, {s, dir / "q"}}, dir / "s/b", "back/c/w.txt"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    drainAll(n);
    const ChangedFolders moved = n.takeChanges();
    EXPECT_FALSE(moved.full);
    for (const auto& [wd, path] : step.paths) {
      EXPECT_EQ(n.watchedPath(wd), path);
      EXPECT_EQ(n.watchOf(path), wd);
    }
    EXPECT_EQ(n.watchOf(step.gone), -1);
    writeFile(dir / step.changedBelow);
    drainAll(n);
    const ChangedFolders written = n.takeChanges();
    EXPECT_FALSE(written.full);
    EXPECT_EQ(written.folders, std::set<std::string>{fs::path(dir / step.changedBelow).parent_path()});
  }
  // The tree that came back from outside is watched under its new paths.
  EXPECT_GE(n.watchOf(dir / "back"), 0);
  EXPECT_GE(n.watchOf(dir / "back/c"), 0);
  EXPECT_EQ(n.watchCount(), 6u);  // root, z, q, s, back, back/c: nothing stale
}

int maxQueuedEvents() {
  std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
  int value = 16384;
  in >> value;
  return value;
}

// Fills the kernel's record queue past its limit (two files touched in
// turn, so that no two records in a row merge).
void overflowQueue(const std::string& dir) {
  writeFile(dir + "/t1.txt");
  writeFile(dir + "/t2.txt");
  const int records = maxQueuedEvents() + 100;
  for (int i = 0; i < records; ++i) test::setWriteTime(dir + (i % 2 ? "/t1.txt" : "/t2.txt"), 1700000000 + i);
}

TEST(SubtreeChangeNotificationTest, QueueOverflowAsksForAFullRescanOnce) {
  TempDir dir;
  test::makeFolder(dir / "sub");
  SubtreeChangeNotification n;
  ASSERT_TRUE(n.open(dir.path()));
  overflowQueue(dir.path());
  writeFile(dir / "sub/lost.txt");  // its record cannot be queued any more
  drainAll(n);
  EXPECT_TRUE(n.takeChanges().full);
  EXPECT_EQ(n.watchCount(), 2u);
  // Afterwards the records name folders again.
  writeFile(dir / "sub/seen.txt");
  drainAll(n);
  const ChangedFolders after = n.takeChanges();
  EXPECT_FALSE(after.full);
  EXPECT_EQ(after.folders, std::set<std::string>{dir / "sub"});
}

// The watcher thread is held inside a comparison while the queue overflows
// and a file appears whose record is lost: the next burst scans the whole
// root and finds it.
TEST(ChangeWatcherOverflowTest, LostRecordsAreFoundByAFullRescan) {
  TempDir dir;
  test::makeFolder(dir / "sub");
  BusyPaths busy;
  Collector collector;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> holding{false};
  ChangeWatcher watcher(busy, [&](FileEvent e) {
    if (e.path == dir / "hold.txt") {
      holding = true;
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return release; });
    }
    collector.add(std::move(e));
  });
  ASSERT_TRUE(watcher.AddRoot(dir.path() + "/*", true, true));
  writeFile(dir / "hold.txt");
  ASSERT_TRUE(test::waitFor([&] { return holding.load(); }));
  overflowQueue(dir.path());
  writeFile(dir / "sub/lost.txt");
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  std::vector<FileEvent> got;
  EXPECT_TRUE(test::waitFor([&] {
    for (auto& e : collector.take()) got.push_back(std::move(e));
    return std::find(got.begin(), got.end(), FileEvent{dir / "sub/lost.txt", "", K::AddFile}) != got.end();
  }));
  watcher.StopWatcher();
}

// A folder made while its parent was being listed is scanned whole by that
// comparison, before the folder has a watch; what goes into it before the
// watch is added has no record. The next comparison scans it whole again,
// because its creation names it as a new subtree.
TEST(IncrementalRescanRaceTest, FolderFilledBeforeItsWatchIsScannedWholeNextTime) {
  TempDir dir;
  SubtreeChangeNotification n;
  ASSERT_TRUE(n.open(dir.path()));
  FolderSnapshot incremental = scanOf(dir.path());
  std::set<std::string> notReady;
  const auto compareBoth = [&](const ChangedFolders& changed) {
    FolderSnapshot full = incremental;
    Collector fromFull, fromIncremental;
    CompareSnapshots({&full}, fromFull.sink());
    CompareSnapshotRescans({SnapshotRescan{&incremental, &changed, &notReady}}, fromIncremental.sink());
    const auto events = fromIncremental.take();
    EXPECT_EQ(events, fromFull.take());
    EXPECT_EQ(incremental, full);
    return events;
  };

  writeFile(dir / "x.txt");
  drainAll(n);
  const ChangedFolders first = n.takeChanges();
  fs::create_directories(dir / "f/sub");  // its records are not read yet
  EXPECT_EQ(compareBoth(first), (std::vector<FileEvent>{{dir / "f", "", K::AddFolder},
                                                        {dir / "f/sub", "", K::AddFolder},
                                                        {dir / "x.txt", "", K::AddFile}}));
  writeFile(dir / "f/sub/late.txt");  // no watch on f/sub yet: no record
  drainAll(n);
  const ChangedFolders second = n.takeChanges();
  EXPECT_FALSE(second.full);
  EXPECT_EQ(second.folders.count(dir / "f/sub"), 0u);
  EXPECT_EQ(compareBoth(second), (std::vector<FileEvent>{{dir / "f/sub/late.txt", "", K::AddFile}}));
  EXPECT_EQ(incremental, scanOf(dir.path()));
}

class IncrementalRescanTest : public ::testing::Test {
 public:
  std::vector<FileEvent> compare(const ChangedFolders& changed) {
    CompareSnapshotRescans({SnapshotRescan{&snap, &changed, &notReady}}, collector.sink(), &busy);
    return collector.take();
  }

  TempDir dir;
  BusyPaths busy;
  Collector collector;
  FolderSnapshot snap;
  std::set<std::string> notReady;
};

// A file stays not ready without any notification; like a full comparison,
// each comparison reports it again until it can be read, and then adds it.
TEST_F(IncrementalRescanTest, FolderWithAFileNotReadyIsListedAgainEachTime) {
  test::makeFolder(dir / "d");
  snap = scanOf(dir.path());
  writeFile(dir / "d/w.bin");
  busy.SetBusy(dir / "d/w.bin", true);
  ChangedFolders named;
  named.folders.insert(dir / "d");
  const std::vector<FileEvent> notYet{{dir / "d/w.bin", "", K::FileNotReady}};
  EXPECT_EQ(compare(named), notYet);
  EXPECT_EQ(compare(ChangedFolders{}), notYet);
  busy.SetBusy(dir / "d/w.bin", false);
  EXPECT_EQ(compare(ChangedFolders{}), (std::vector<FileEvent>{{dir / "d/w.bin", "", K::AddFile}}));
  EXPECT_TRUE(notReady.empty());
  EXPECT_TRUE(compare(ChangedFolders{}).empty());
}

TEST_F(IncrementalRescanTest, NamedFolderThatCannotBeListedKeepsItsFormerContents) {
  writeFile(dir / "sub/b.txt");
  writeFile(dir / "sub/deep/c.txt");
  snap = scanOf(dir.path());
  const FolderSnapshot before = snap;
  fs::remove(dir / "sub/b.txt");
  ChangedFolders named;
  named.folders.insert(dir / "sub");

  // No descriptor can be opened: the listing fails as when access is denied.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  const int probe = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(probe, 0);
  ::close(probe);
  struct rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(probe);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  CompareSnapshotRescans({SnapshotRescan{&snap, &named, &notReady}}, collector.sink(), &busy);
  ::setrlimit(RLIMIT_NOFILE, &old);

  EXPECT_TRUE(collector.take().empty());
  EXPECT_EQ(snap, before);
  EXPECT_EQ(compare(named), (std::vector<FileEvent>{{dir / "sub/b.txt", "", K::RemoveFile}}));
}

}  // namespace
}  // namespace vxa
