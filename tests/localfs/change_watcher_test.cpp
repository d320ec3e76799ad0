// The change watcher on real folders with real inotify.

#include "localfs/change_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "localfs/file_event_sink.h"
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

bool received(const FileEvent& wanted) {
  for (const auto& e : Collector::take()) {
    if (e == wanted) return true;
  }
  return false;
}

// Waits until the watcher has been idle with no new comparison for a while,
// so that a test starts from a settled state.
void settle() {
  uint64_t last = changeWatcher().comparisonCount();
  for (int quiet = 0; quiet < 5;) {
    std::this_thread::sleep_for(60ms);
    const uint64_t now = changeWatcher().comparisonCount();
    quiet = (now == last && scanIdleEvent().isSet()) ? quiet + 1 : 0;
    last = now;
  }
}

class ChangeWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::resetLocalState();
    SetEventSink(&Collector::sink);
  }
  void TearDown() override {
    changeWatcher().setWatchLimit(0);
    test::resetLocalState();
  }
  void start() {
    ASSERT_TRUE(changeWatcher().AddRoot(dir.path() + "/*", true, true));
    ASSERT_EQ(changeWatcher().WatcherState(), ChangeWatcher::kRunning);
  }
  // Waits until the sink has received exactly the events wanted (in order).
  std::vector<FileEvent> collectUntil(size_t count) {
    std::vector<FileEvent> got;
    waitFor([&] {
      for (auto& e : Collector::take()) got.push_back(std::move(e));
      return got.size() >= count;
    });
    return got;
  }

  TempDir dir;
};

TEST_F(ChangeWatcherTest, StartWatcherWithoutRootsStartsNothing) {
  changeWatcher().StartWatcher();
  EXPECT_EQ(changeWatcher().WatcherState(), ChangeWatcher::kStopped);
  EXPECT_TRUE(changeWatcher().StopWatcher());
}

TEST_F(ChangeWatcherTest, ChangeReachesTheQueueFile) {
  SetEventSink(nullptr);  // the real sink
  TempDir install;
  fileEventQueue().setQueueFile(install / "fileEvents.roo");
  fileEventQueue().setSettingsKeyFile(install / "settings.key");
  writeFile(dir / "before.txt");  // part of the baseline, never reported
  start();
  writeFile(dir / "new.txt", "hello");
  ASSERT_TRUE(waitFor([&] { return test::readFile(install / "fileEvents.roo") == "0," + (dir / "new.txt") + ", \r\n"; }))
      << test::readFile(install / "fileEvents.roo");
  EXPECT_TRUE(changeWatcher().StopWatcher());
  EXPECT_EQ(changeWatcher().WatcherState(), ChangeWatcher::kStopped);
}

TEST_F(ChangeWatcherTest, AddRootAgainMakesANewBaseline) {
  start();
  settle();
  changeWatcher().StopWatcher();
  writeFile(dir / "while-stopped.txt");
  start();  // replaces the snapshot: the file above is part of it
  writeFile(dir / "after.txt");
  const auto events = collectUntil(1);
  settle();
  EXPECT_EQ(events, (std::vector<FileEvent>{{dir / "after.txt", "", K::AddFile}}));
  EXPECT_EQ(Collector::size(), 0u);
  EXPECT_EQ(watchedRoots().size(), 1u);
}

TEST_F(ChangeWatcherTest, NewFoldersAreWatchedAsTheyAppear) {
  start();
  fs::create_directories(dir / "n/a/b");
  ASSERT_TRUE(waitFor([&] { return received({dir / "n/a/b", "", K::AddFolder}); }));
  settle();
  writeFile(dir / "n/a/b/deep.txt");
  EXPECT_TRUE(waitFor([&] { return received({dir / "n/a/b/deep.txt", "", K::AddFile}); }));

  // A tree moved in from outside is watched too, under its new paths.
  TempDir outside;
  writeFile(outside / "t/s/x.txt");
  fs::rename(outside / "t", dir / "t");
  ASSERT_TRUE(waitFor([&] { return received({dir / "t/s/x.txt", "", K::AddFile}); }));
  settle();
  writeFile(dir / "t/s/y.txt");
  EXPECT_TRUE(waitFor([&] { return received({dir / "t/s/y.txt", "", K::AddFile}); }));

  // A renamed folder keeps being watched under its new name.
  fs::rename(dir / "t", dir / "u");
  ASSERT_TRUE(waitFor([&] { return received({dir / "u", dir / "t", K::RenameFolder}); }));
  settle();
  fs::create_directories(dir / "u/s/new");
  writeFile(dir / "u/s/new/z.txt");
  EXPECT_TRUE(waitFor([&] { return received({dir / "u/s/new/z.txt", "", K::AddFile}); }));
}

TEST_F(ChangeWatcherTest, BurstWithShortGapsGivesOneComparison) {
  start();
  settle();
  const uint64_t before = changeWatcher().comparisonCount();
  std::chrono::steady_clock::time_point lastWrite;
  for (int i = 0; i < 6; ++i) {
    writeFile(dir / ("b" + std::to_string(i) + ".txt"));
    lastWrite = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(40ms);
  }
  const auto events = collectUntil(6);
  const auto delivered = std::chrono::steady_clock::now();
  settle();
  EXPECT_EQ(changeWatcher().comparisonCount(), before + 1);
  EXPECT_EQ(events.size(), 6u);
  // The comparison waited for the quiet period after the last change.
  EXPECT_GE(delivered - lastWrite, 200ms);
}

std::atomic<int> gDuringComparison{0};
std::string gLateFile;
void writeDuringComparison(FileEvent event) {
  gDuringComparison += scanIdleEvent().isSet() ? 0 : 1;
  if (!gLateFile.empty()) {
    writeFile(gLateFile);
    gLateFile.clear();
  }
  Collector::sink(std::move(event));
}

TEST_F(ChangeWatcherTest, ChangeDuringAComparisonGivesAnotherBurst) {
  gDuringComparison = 0;
  gLateFile = dir / "late.txt";
  SetEventSink(&writeDuringComparison);
  start();
  settle();
  const uint64_t before = changeWatcher().comparisonCount();
  writeFile(dir / "first.txt");
  const auto events = collectUntil(2);
  settle();
  EXPECT_EQ(events, (std::vector<FileEvent>{{dir / "first.txt", "", K::AddFile},
                                            {dir / "late.txt", "", K::AddFile}}));
  EXPECT_EQ(changeWatcher().comparisonCount(), before + 2);
  // Events are delivered while ScanIdleEvent is reset, and it is set again after.
  EXPECT_EQ(gDuringComparison.load(), 2);
  EXPECT_TRUE(scanIdleEvent().isSet());
}

TEST_F(ChangeWatcherTest, StopWhileIdle) {
  start();
  settle();
  EXPECT_TRUE(changeWatcher().StopWatcher());
  EXPECT_EQ(changeWatcher().WatcherState(), ChangeWatcher::kStopped);
  EXPECT_TRUE(scanIdleEvent().isSet());
  writeFile(dir / "unseen.txt");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Collector::size(), 0u);
  EXPECT_TRUE(changeWatcher().StopWatcher());  // nothing left to stop
}

TEST_F(ChangeWatcherTest, StopDuringABurstFinishesItAndEnds) {
  start();
  settle();
  std::atomic<bool> writing{true};
  std::atomic<int> written{0};
  std::thread writer([&] {
    // Changes every 20 ms: the burst never goes quiet by itself.
    while (writing) {
      writeFile(dir / ("w" + std::to_string(written.load()) + ".txt"));
      ++written;
      std::this_thread::sleep_for(20ms);
    }
  });
  ASSERT_TRUE(waitFor([] { return !scanIdleEvent().isSet(); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(changeWatcher().StopWatcher());
  EXPECT_EQ(changeWatcher().WatcherState(), ChangeWatcher::kStopped);
  writing = false;
  writer.join();
  // The burst that was cut short was still compared.
  EXPECT_TRUE(scanIdleEvent().isSet());
  EXPECT_GE(Collector::size(), 1u);
}

TEST_F(ChangeWatcherTest, WatchLimitIsReportedAndTheRootStillCompared) {
  std::vector<std::pair<std::string, bool>> logged;
  std::mutex m;
  FileEventSinkHooks hooks;
  hooks.log = [&](const std::string& message, bool showError) {
    std::lock_guard<std::mutex> lock(m);
    logged.emplace_back(message, showError);
  };
  SetFileEventSinkHooks(hooks);
  for (const char* f : {"a", "b", "c"}) test::makeFolder(dir / f);
  changeWatcher().setWatchLimit(1);  // the root only
  start();
  EXPECT_NE(changeWatcher().warning().find("fs.inotify.max_user_watches"), std::string::npos);
  {
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].second);
    EXPECT_NE(logged[0].first.find("fs.inotify.max_user_watches"), std::string::npos);
  }
  writeFile(dir / "a/unwatched.txt");  // no watch sees this ...
  std::this_thread::sleep_for(300ms);
  writeFile(dir / "watched.txt");  // ... until the root fires
  const auto events = collectUntil(2);
  EXPECT_EQ(events, (std::vector<FileEvent>{{dir / "a/unwatched.txt", "", K::AddFile},
                                            {dir / "watched.txt", "", K::AddFile}}));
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
