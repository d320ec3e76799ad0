// The change watcher on real folders with real inotify.

#include "localfs/change_watcher.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "localfs/busy_paths.h"
#include "localfs/file_event_sink.h"
#include "localfs/folder_scanner.h"
#include "localfs/local_state.h"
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
using test::waitFor;
using test::writeFile;

// Waits until watcher has been idle with no new comparison for a while, so
// that a test starts from a settled state.
void waitUntilQuiet(ChangeWatcher& watcher) {
  uint64_t last = watcher.comparisonCount();
  for (int quiet = 0; quiet < 5;) {
    std::this_thread::sleep_for(60ms);
    const uint64_t now = watcher.comparisonCount();
    quiet = (now == last && watcher.ScanIdleEvent().isSet()) ? quiet + 1 : 0;
    last = now;
  }
}

bool contains(const std::vector<FileEvent>& events, const FileEvent& wanted) {
  return std::find(events.begin(), events.end(), wanted) != events.end();
}

// Writes a new file below folder every 20 ms, so that a burst never goes
// quiet by itself, until stopped (at the latest after limit).
class BusyWriter {
 public:
  explicit BusyWriter(std::string folder, std::chrono::seconds limit = 30s)
      : thread_([this, folder = std::move(folder), limit] {
          const auto end = std::chrono::steady_clock::now() + limit;
          while (!stop_ && std::chrono::steady_clock::now() < end) {
            writeFile(folder + "/w" + std::to_string(written_.load()) + ".txt");
            ++written_;
            std::this_thread::sleep_for(20ms);
          }
          ended_ = true;
        }) {}
  ~BusyWriter() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int written() const { return written_; }
  // True once the writer stopped by itself (its time limit).
  bool ended() const { return ended_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<int> written_{0};
  std::thread thread_;
};

class ChangeWatcherTest : public ::testing::Test {
 protected:
  void TearDown() override { watcher.StopWatcher(); }
  void start() {
    ASSERT_TRUE(watcher.AddRoot(dir.path() + "/*", true, true));
    ASSERT_EQ(watcher.WatcherState(), ChangeWatcher::kRunning);
  }
  bool received(const FileEvent& wanted) { return contains(collector.take(), wanted); }
  // Waits until the sink has received at least count events (in order).
  std::vector<FileEvent> collectUntil(size_t count) {
    std::vector<FileEvent> got;
    waitFor([&] {
      for (auto& e : collector.take()) got.push_back(std::move(e));
      return got.size() >= count;
    });
    return got;
  }

  TempDir dir;
  BusyPaths busy;
  Collector collector;
  // Runs on the watcher's thread before each event is collected; set before
  // the watcher starts.
  std::function<void(const FileEvent&)> onEvent;
  // Last, so that it stops before what its thread uses goes.
  ChangeWatcher watcher{busy, [this](FileEvent e) {
                          if (onEvent) onEvent(e);
                          collector.add(std::move(e));
                        }};
};

TEST_F(ChangeWatcherTest, StartWatcherWithoutRootsStartsNothing) {
  watcher.StartWatcher();
  EXPECT_EQ(watcher.WatcherState(), ChangeWatcher::kStopped);
  EXPECT_TRUE(watcher.StopWatcher());
  // Nothing to compare: settle returns at once.
  watcher.settle();
  EXPECT_EQ(watcher.comparisonCount(), 0u);
}

TEST(ChangeWatcherQueueTest, ChangeReachesTheQueueFile) {
  TempDir dir, install;
  LocalState local;
  local.queue().setQueueFile(install / "fileEvents.roo");
  local.queue().setSettingsKeyFile(install / "settings.key");
  writeFile(dir / "before.txt");  // part of the baseline, never reported
  ASSERT_TRUE(local.watcher().AddRoot(dir.path() + "/*", true, true));
  writeFile(dir / "new.txt", "hello");
  const std::string line = "0," + (dir / "new.txt") + ", \r\n";
  ASSERT_TRUE(waitFor([&] { return test::readFile(install / "fileEvents.roo") == line; }))
      << test::readFile(install / "fileEvents.roo");
  EXPECT_TRUE(local.watcher().StopWatcher());
  EXPECT_EQ(local.watcher().WatcherState(), ChangeWatcher::kStopped);
}

TEST_F(ChangeWatcherTest, AddRootAgainMakesANewBaseline) {
  start();
  waitUntilQuiet(watcher);
  watcher.StopWatcher();
  writeFile(dir / "while-stopped.txt");
  start();  // replaces the snapshot: the file above is part of it
  writeFile(dir / "after.txt");
  const auto events = collectUntil(1);
  waitUntilQuiet(watcher);
  EXPECT_EQ(events, (std::vector<FileEvent>{{dir / "after.txt", "", K::AddFile}}));
  EXPECT_EQ(collector.size(), 0u);
  EXPECT_EQ(watcher.roots().size(), 1u);
}

TEST_F(ChangeWatcherTest, NewFoldersAreWatchedAsTheyAppear) {
  start();
  fs::create_directories(dir / "n/a/b");
  ASSERT_TRUE(waitFor([&] { return received({dir / "n/a/b", "", K::AddFolder}); }));
  waitUntilQuiet(watcher);
  writeFile(dir / "n/a/b/deep.txt");
  EXPECT_TRUE(waitFor([&] { return received({dir / "n/a/b/deep.txt", "", K::AddFile}); }));

  // A tree moved in from outside is watched too, under its new paths.
  TempDir outside;
  writeFile(outside / "t/s/x.txt");
  fs::rename(outside / "t", dir / "t");
  ASSERT_TRUE(waitFor([&] { return received({dir / "t/s/x.txt", "", K::AddFile}); }));
  waitUntilQuiet(watcher);
  writeFile(dir / "t/s/y.txt");
  EXPECT_TRUE(waitFor([&] { return received({dir / "t/s/y.txt", "", K::AddFile}); }));

  // A renamed folder keeps being watched under its new name.
  fs::rename(dir / "t", dir / "u");
  ASSERT_TRUE(waitFor([&] { return received({dir / "u", dir / "t", K::RenameFolder}); }));
  waitUntilQuiet(watcher);
  fs::create_directories(dir / "u/s/new");
  writeFile(dir / "u/s/new/z.txt");
  EXPECT_TRUE(waitFor([&] { return received({dir / "u/s/new/z.txt", "", K::AddFile}); }));
}

TEST_F(ChangeWatcherTest, BurstWithShortGapsGivesOneComparison) {
  start();
  waitUntilQuiet(watcher);
  const uint64_t before = watcher.comparisonCount();
  std::chrono::steady_clock::time_point lastWrite;
  for (int i = 0; i < 6; ++i) {
    writeFile(dir / ("b" + std::to_string(i) + ".txt"));
    lastWrite = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(40ms);
  }
  const auto events = collectUntil(6);
  const auto delivered = std::chrono::steady_clock::now();
  waitUntilQuiet(watcher);
  EXPECT_EQ(watcher.comparisonCount(), before + 1);
  EXPECT_EQ(events.size(), 6u);
  // The comparison waited for the quiet period after the last change.
  EXPECT_GE(delivered - lastWrite, 200ms);
}

TEST_F(ChangeWatcherTest, ChangeDuringAComparisonGivesAnotherBurst) {
  std::atomic<int> duringComparison{0};
  std::string lateFile = dir / "late.txt";
  onEvent = [&](const FileEvent&) {
    duringComparison += watcher.ScanIdleEvent().isSet() ? 0 : 1;
    if (!lateFile.empty()) {
      writeFile(lateFile);
      lateFile.clear();
    }
  };
  start();
  waitUntilQuiet(watcher);
  const uint64_t before = watcher.comparisonCount();
  writeFile(dir / "first.txt");
  const auto events = collectUntil(2);
  waitUntilQuiet(watcher);
  EXPECT_EQ(events, (std::vector<FileEvent>{{dir / "first.txt", "", K::AddFile}, {dir / "late.txt", "", K::AddFile}}));
  EXPECT_EQ(watcher.comparisonCount(), before + 2);
  // Events are delivered while ScanIdleEvent is reset, and it is set again after.
  EXPECT_EQ(duringComparison.load(), 2);
  EXPECT_TRUE(watcher.ScanIdleEvent().isSet());
}

TEST_F(ChangeWatcherTest, StopWhileIdle) {
  start();
  waitUntilQuiet(watcher);
  EXPECT_TRUE(watcher.StopWatcher());
  EXPECT_EQ(watcher.WatcherState(), ChangeWatcher::kStopped);
  EXPECT_TRUE(watcher.ScanIdleEvent().isSet());
  writeFile(dir / "unseen.txt");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(collector.size(), 0u);
  EXPECT_TRUE(watcher.StopWatcher());  // nothing left to stop
}

TEST_F(ChangeWatcherTest, StopDuringABurstFinishesItAndEnds) {
  start();
  waitUntilQuiet(watcher);
  BusyWriter writer(dir.path());
  ASSERT_TRUE(waitFor([&] { return !watcher.ScanIdleEvent().isSet(); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(watcher.StopWatcher());
  EXPECT_EQ(watcher.WatcherState(), ChangeWatcher::kStopped);
  writer.stop();
  // The burst that was cut short was still compared.
  EXPECT_TRUE(watcher.ScanIdleEvent().isSet());
  EXPECT_GE(collector.size(), 1u);
}

TEST(ChangeWatcherQueueTest, WatchLimitIsReportedAndTheRootStillCompared) {
  TempDir dir;
  LocalState local;
  std::vector<std::pair<std::string, bool>> logged;
  std::mutex m;
  FileEventSinkHooks hooks;
  hooks.log = [&](const std::string& message, bool showError) {
    std::lock_guard<std::mutex> lock(m);
    logged.emplace_back(message, showError);
  };
  local.sink().setHooks(hooks);
  for (const char* f : {"a", "b", "c"}) test::makeFolder(dir / f);
  local.watcher().setWatchLimit(1);  // the root only
  ASSERT_TRUE(local.watcher().AddRoot(dir.path() + "/*", true, true));
  EXPECT_NE(local.watcher().warning().find("fs.inotify.max_user_watches"), std::string::npos);
  {
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].second);
    EXPECT_EQ(logged[0].first.rfind("Status*Not every folder can be watched for changes|Reason*", 0), 0u)
        << logged[0].first;
    EXPECT_NE(logged[0].first.find("fs.inotify.max_user_watches"), std::string::npos);
  }
  writeFile(dir / "a/unwatched.txt");  // no watch sees this ...
  std::this_thread::sleep_for(300ms);
  writeFile(dir / "watched.txt");  // ... until the root fires
  ASSERT_TRUE(waitFor([&] { return local.queue().count() >= 2; }));
  EXPECT_EQ(local.queue().events(), (std::vector<FileEvent>{{dir / "a/unwatched.txt", "", K::AddFile},
                                                            {dir / "watched.txt", "", K::AddFile}}));
}

// The engine starts the watcher from what the sync journal and the queue
// account for: every difference between that baseline and the disk (changes
// made while the engine was not running) is reported by the first
// comparison, which settle() waits for.
TEST_F(ChangeWatcherTest, BaselineRootReportsWhatChangedWhileNotRunning) {
  constexpr int64_t kBase = 1700000000;
  for (const char* f : {"keep.txt", "changed.txt", "removed.txt", "renamed.txt", "pending.txt", "gone/x.txt",
                        "m/y.txt"}) {
    writeFile(dir / f);
    test::setWriteTime(dir / f, kBase);
  }
  FolderSnapshot baseline;
  ScanFolder(dir.path() + "/*", true, baseline);
  baseline.files[dir / "pending.txt"] = FileState{{}, true, true};  // its add is queued

  // While not running (new items first, so that none reuses a freed inode).
  writeFile(dir / "new.txt", "new");
  test::makeFolder(dir / "f");
  test::setWriteTime(dir / "changed.txt", kBase + 10);
  writeFile(dir / "pending.txt", "edited after it was queued");
  fs::rename(dir / "renamed.txt", dir / "renamed2.txt");
  fs::rename(dir / "m", dir / "m2");
  fs::remove(dir / "removed.txt");
  fs::remove_all(dir / "gone");

  const std::vector<FileEvent> expected{{dir / "changed.txt", "", K::PublishFile},
                                        {dir / "f", "", K::AddFolder},
                                        {dir / "new.txt", "", K::AddFile},
                                        {dir / "removed.txt", "", K::RemoveFile},
                                        {dir / "gone", "", K::RemoveFolder},
                                        {dir / "m2", dir / "m", K::RenameFolder},
                                        {dir / "renamed2.txt", dir / "renamed.txt", K::RenameFile}};
  ASSERT_TRUE(watcher.AddRoot(baseline));
  EXPECT_EQ(watcher.WatcherState(), ChangeWatcher::kRunning);
  // The first comparison runs by itself, without any change on disk since.
  EXPECT_EQ(collectUntil(expected.size()), expected);
  // settle() finds nothing more: nothing is reported twice.
  watcher.settle();
  EXPECT_EQ(collector.size(), 0u);
  // The thread watches on from there.
  writeFile(dir / "m2/later.txt");
  EXPECT_TRUE(waitFor([&] { return received({dir / "m2/later.txt", "", K::AddFile}); }));
  // The snapshot is the disk now.
  ASSERT_TRUE(watcher.StopWatcher());
  FolderSnapshot disk;
  ScanFolder(dir.path() + "/*", true, disk);
  EXPECT_EQ(watcher.roots().at(dir.path()), disk);
}

TEST_F(ChangeWatcherTest, SettleAfterABaselineRootWaitsForItsFirstComparison) {
  writeFile(dir / "known.txt");
  FolderSnapshot baseline;
  ScanFolder(dir.path() + "/*", true, baseline);
  writeFile(dir / "known.txt", "changed while not running");
  writeFile(dir / "new.txt");
  ASSERT_TRUE(watcher.AddRoot(baseline));
  watcher.settle();
  EXPECT_EQ(collector.take(),
            (std::vector<FileEvent>{{dir / "known.txt", "", K::PublishFile}, {dir / "new.txt", "", K::AddFile}}));
}

// settle() breaks into a burst that never goes quiet: it returns while a
// writer is still changing files every 20 ms, with the change made just
// before it already handed to the queue.
TEST(ChangeWatcherQueueTest, SettleQueuesAChangeAtOnceWithoutWaitingForQuiet) {
  TempDir dir;
  LocalState local;
  ASSERT_TRUE(local.watcher().AddRoot(dir.path() + "/*", true, true));
  waitUntilQuiet(local.watcher());
  BusyWriter writer(dir.path());
  ASSERT_TRUE(waitFor([&] { return writer.written() >= 3 && !local.scanIdleEvent().isSet(); }));
  writeFile(dir / "target.txt");
  local.watcher().settle();
  const bool writerEnded = writer.ended();
  const std::vector<FileEvent> queued = local.queue().events();
  writer.stop();
  EXPECT_TRUE(contains(queued, {dir / "target.txt", "", K::AddFile}));
  EXPECT_FALSE(writerEnded) << "settle waited for the burst to end";
}

TEST_F(ChangeWatcherTest, SettleWithoutAThreadComparesOnTheCallersThread) {
  std::thread::id sinkThread;
  onEvent = [&](const FileEvent&) { sinkThread = std::this_thread::get_id(); };
  ASSERT_TRUE(watcher.AddRoot(dir.path() + "/*", true, false));
  EXPECT_EQ(watcher.WatcherState(), ChangeWatcher::kStopped);
  writeFile(dir / "a.txt");
  const uint64_t before = watcher.comparisonCount();
  watcher.settle();
  EXPECT_EQ(collector.take(), (std::vector<FileEvent>{{dir / "a.txt", "", K::AddFile}}));
  EXPECT_EQ(sinkThread, std::this_thread::get_id());
  EXPECT_EQ(watcher.comparisonCount(), before + 1);
  EXPECT_EQ(watcher.WatcherState(), ChangeWatcher::kStopped);
}

// settle(kNamed) rescans only what the notifications named since the last
// comparison; it is asked for right after each change, before the burst's
// quiet period ends, and must queue the change all the same. Each case
// starts from the same tree.
TEST(ChangeWatcherNamedSettleTest, EveryNotifiedChangeIsQueuedAtOnce) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
    std::function<std::vector<FileEvent>(const TempDir&)> expected;
  };
  const std::vector<Case> cases{
      {"new file", [](const TempDir& d) { writeFile(d / "a/new.txt", "n"); },
       [](const TempDir& d) { return std::vector<FileEvent>{{d / "a/new.txt", "", K::AddFile}}; }},
      {"content edited", [](const TempDir& d) { writeFile(d / "a/one.txt", "edited, longer"); },
       [](const TempDir& d) { return std::vector<FileEvent>{{d / "a/one.txt", "", K::PublishFile}}; }},
      {"write time only", [](const TempDir& d) { test::setWriteTime(d / "a/b/two.txt", 1600000000); },
       [](const TempDir& d) { return std::vector<FileEvent>{{d / "a/b/two.txt", "", K::PublishFile}}; }},
      {"file removed", [](const TempDir& d) { fs::remove(d / "a/b/two.txt"); },
       [](const TempDir& d) { return std::vector<FileEvent>{{d / "a/b/two.txt", "", K::RemoveFile}}; }},
      {"file renamed", [](const TempDir& d) { fs::rename(d / "a/one.txt", d / "a/uno.txt"); },
       [](const TempDir& d) { return std::vector<FileEvent>{{d / "a/uno.txt", d / "a/one.txt", K::RenameFile}}; }},
      {"file moved to another folder", [](const TempDir& d) { fs::rename(d / "a/one.txt", d / "c/one.txt"); },
       [](const TempDir& d) { return std::vector<FileEvent>{{d / "c/one.txt", d / "a/one.txt", K::MoveFile}}; }},
      {"folder made with a file in it",
       [](const TempDir& d) {
         test::makeFolder(d / "c/n");
         writeFile(d / "c/n/inside.txt");
       },
       [](const TempDir& d) {
         return std::vector<FileEvent>{{d / "c/n", "", K::AddFolder}, {d / "c/n/inside.txt", "", K::AddFile}};
       }},
      {"folder removed", [](const TempDir& d) { fs::remove_all(d / "a/b"); },
       [](const TempDir& d) { return std::vector<FileEvent>{{d / "a/b", "", K::RemoveFolder}}; }},
      {"folder renamed", [](const TempDir& d) { fs::rename(d / "a/b", d / "a/bb"); },
       [](const TempDir& d) { return std::vector<FileEvent>{{d / "a/bb", d / "a/b", K::RenameFolder}}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir / "a/one.txt", "one");
    writeFile(dir / "a/b/two.txt", "two");
    test::makeFolder(dir / "c");
    BusyPaths busy;
    Collector collector;
    ChangeWatcher watcher(busy, collector.sink());
    watcher.setWholeScanInterval(std::chrono::hours(1));
    ASSERT_TRUE(watcher.AddRoot(dir.path() + "/*", true, true));
    waitUntilQuiet(watcher);
    ASSERT_EQ(collector.take(), std::vector<FileEvent>{});
    c.change(dir);
    watcher.settle(ChangeWatcher::SettleScope::kNamed);
    EXPECT_EQ(collector.take(), c.expected(dir));
    // The stored snapshot is the disk now.
    ASSERT_TRUE(watcher.StopWatcher());
    FolderSnapshot disk;
    ScanFolder(dir.path() + "/*", true, disk);
    EXPECT_EQ(watcher.roots().at(dir.path()), disk);
  }
}

// A write through a shared memory mapping that stays open (a database, say)
// changes a file's write time but sends no notification until the mapping
// ends. settle(kNamed) leaves it to the next whole scan: a settle that asks
// for one, or any settle once the last whole scan is older than the
// interval (0 here: every time).
TEST(ChangeWatcherNamedSettleTest, AChangeWithoutNotificationIsFoundByTheNextWholeScan) {
  struct Case {
    const char* what;
    std::chrono::steady_clock::duration interval;
    ChangeWatcher::SettleScope scope;
    bool found;
  };
  const std::vector<Case> cases{
      {"named, whole scan not due", std::chrono::hours(1), ChangeWatcher::SettleScope::kNamed, false},
      {"whole asked for", std::chrono::hours(1), ChangeWatcher::SettleScope::kWhole, true},
      {"named, whole scan due", std::chrono::seconds(0), ChangeWatcher::SettleScope::kNamed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(dir / "mapped.bin", "0123456789");
    test::setWriteTime(dir / "mapped.bin", 1600000000);
    // Mapped before the watcher starts; unmapped once the case is judged.
    const int fd = ::open((dir / "mapped.bin").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* map = ::mmap(nullptr, 10, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(map, MAP_FAILED);
    BusyPaths busy;
    Collector collector;
    ChangeWatcher watcher(busy, collector.sink());
    watcher.setWholeScanInterval(c.interval);
    ASSERT_TRUE(watcher.AddRoot(dir.path() + "/*", true, true));
    waitUntilQuiet(watcher);
    static_cast<char*>(map)[0] = 'X';
    ASSERT_EQ(::msync(map, 10, MS_SYNC), 0);
    ASSERT_NE(test::identityOf(dir / "mapped.bin").mtimeNs / 1000000000, 1600000000)
        << "the mapped write did not move the write time";
    std::this_thread::sleep_for(300ms);  // a notification would have started a burst by now
    ASSERT_EQ(collector.size(), 0u) << "the mapped write sent a notification";
    watcher.settle(c.scope);
    const std::vector<FileEvent> expected =
        c.found ? std::vector<FileEvent>{{dir / "mapped.bin", "", K::PublishFile}} : std::vector<FileEvent>{};
    EXPECT_EQ(collector.take(), expected);
    watcher.StopWatcher();
    ::munmap(map, 10);
  }
}

// The pieces of one LocalState work together: the watcher scans with the
// state's busy paths, and its events go through the state's sink (which
// drops the state's suppressed paths) into the state's queue.
TEST(LocalStateTest, WatcherFeedsTheSinkAndTheQueueOfItsOwnState) {
  TempDir dir;
  LocalState local;
  ASSERT_TRUE(local.watcher().AddRoot(dir.path() + "/*", true, false));
  writeFile(dir / "a.txt");
  writeFile(dir / "busy.bin");
  writeFile(dir / "mine.txt");
  local.busy().SetBusy(dir / "busy.bin", true);
  {
    std::lock_guard<std::recursive_mutex> lock(local.queueLock());
    local.suppressed().insert(dir / "mine.txt");
  }
  local.watcher().settle();
  EXPECT_EQ(local.queue().events(),
            (std::vector<FileEvent>{{dir / "busy.bin", "", K::FileNotReady}, {dir / "a.txt", "", K::AddFile}}));
  std::lock_guard<std::recursive_mutex> lock(local.queueLock());
  EXPECT_EQ(local.suppressed().count(dir / "mine.txt"), 0u);
}

// Two engines in one process: each state's watcher sees its own folder only,
// and one state's busy and suppressed paths mean nothing to the other.
TEST(LocalStateTest, TwoStatesInOneProcessKeepApart) {
  TempDir dir1, dir2;
  LocalState one, two;
  TempDir files1, files2;
  one.queue().setQueueFile(files1 / "fileEvents.roo");
  two.queue().setQueueFile(files2 / "fileEvents.roo");
  one.queue().setSettingsKeyFile(files1 / "settings.key");
  two.queue().setSettingsKeyFile(files2 / "settings.key");
  ASSERT_TRUE(one.watcher().AddRoot(dir1.path() + "/*", true, true));
  ASSERT_TRUE(two.watcher().AddRoot(dir2.path() + "/*", true, true));
  waitUntilQuiet(one.watcher());
  waitUntilQuiet(two.watcher());
  // What one state marks concerns its own folder only.
  one.busy().SetBusy(dir2 / "b.bin", true);
  {
    std::lock_guard<std::recursive_mutex> lock(one.queueLock());
    one.suppressed().insert(dir2 / "c.txt");
  }
  writeFile(dir1 / "a.txt");
  writeFile(dir2 / "b.bin");
  writeFile(dir2 / "c.txt");
  one.watcher().settle();
  two.watcher().settle();
  EXPECT_EQ(one.queue().events(), (std::vector<FileEvent>{{dir1 / "a.txt", "", K::AddFile}}));
  EXPECT_EQ(two.queue().events(),
            (std::vector<FileEvent>{{dir2 / "b.bin", "", K::AddFile}, {dir2 / "c.txt", "", K::AddFile}}));
  EXPECT_EQ(test::readFile(files1 / "fileEvents.roo"), "0," + (dir1 / "a.txt") + ", \r\n");
  // Stopping one leaves the other watching.
  EXPECT_TRUE(one.watcher().StopWatcher());
  EXPECT_EQ(two.watcher().WatcherState(), ChangeWatcher::kRunning);
  writeFile(dir2 / "d.txt");
  EXPECT_TRUE(waitFor([&] { return two.queue().count() == 3; }));
  EXPECT_EQ(one.queue().count(), 1u);
}

TEST(SubtreeChangeNotificationTest, FollowsFoldersThatAreRenamedOrRemoved) {
  TempDir dir;
  fs::create_directories(dir / "a/b");
  SubtreeChangeNotification n;
  ASSERT_TRUE(n.open(dir.path()));
  EXPECT_EQ(n.watchCount(), 3u);
  fs::rename(dir / "a", dir / "z");
  ASSERT_EQ(waitForReadable({n.fd()}, 2000ms), 0);
  EXPECT_TRUE(n.drain());
  EXPECT_EQ(waitForReadable({n.fd()}, 0ms), -1);
  fs::create_directories(dir / "z/b/c");
  ASSERT_EQ(waitForReadable({n.fd()}, 2000ms), 0);
  n.drain();
  EXPECT_EQ(n.watchCount(), 4u);
  writeFile(dir / "z/b/c/x.txt");
  EXPECT_EQ(waitForReadable({n.fd()}, 2000ms), 0);
  n.drain();
  // A folder moved out of the tree is no longer watched.
  TempDir outside;
  fs::rename(dir / "z", outside / "z");
  ASSERT_EQ(waitForReadable({n.fd()}, 2000ms), 0);
  n.drain();
  EXPECT_EQ(n.watchCount(), 1u);
  writeFile(outside / "z/b/c/y.txt");
  EXPECT_EQ(waitForReadable({n.fd()}, 200ms), -1);
  EXPECT_FALSE(n.watchLimitReached());
}

}  // namespace
}  // namespace vxa
