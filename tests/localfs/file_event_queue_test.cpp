// The event sink and the persistent queue: suppression, logging, merging,
// the queue file and "ChangeCount", and the operations of the sending loop.

#include "localfs/file_event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/settings/settings_store.h"
#include "localfs/file_event_file.h"
#include "localfs/file_event_sink.h"
#include "localfs/suppressed_paths.h"
#include "localfs_test_support.h"

namespace vxa {
namespace {

using K = FileEventKind;
using test::ev;
using test::readFile;
using test::TempDir;

std::string linesOf(const std::vector<FileEvent>& events) {
  std::string data;
  for (const auto& e : events) data += FileEventLine(e);
  return data;
}

class FileEventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::resetLocalState();
    queueFile = dir / "utils/fileEvents.roo";
    keyFile = dir / "settings.key";
    test::makeFolder(dir / "utils");
    fileEventQueue().setQueueFile(queueFile);
    fileEventQueue().setSettingsKeyFile(keyFile);
    FileEventSinkHooks hooks;
    hooks.log = [this](const std::string& message, bool showError) {
      std::lock_guard<std::mutex> lock(logMutex);
      logged.emplace_back(message, showError);
    };
    SetFileEventSinkHooks(hooks);
  }
  void TearDown() override { test::resetLocalState(); }

  uint32_t changeCount() {
    uint32_t n = 999;
    EXPECT_TRUE(SettingsStore(keyFile).readNumber("ChangeCount", n));
    return n;
  }
  void suppress(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(queueLock());
    suppressedPaths().insert(path);
  }
  bool isSuppressed(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(queueLock());
    return suppressedPaths().count(path) != 0;
  }

  TempDir dir;
  std::string queueFile;
  std::string keyFile;
  std::mutex logMutex;
  std::vector<std::pair<std::string, bool>> logged;
};

TEST_F(FileEventQueueTest, SinkMergesLogsAndKeepsFileAndCountCurrent) {
  HandleFileEvent(ev(K::AddFile, "/h/a.txt"));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n");
  EXPECT_EQ(changeCount(), 1u);

  // Absorbed: the file is not touched.
  test::writeFile(queueFile, "0,/h/a.txt, \r\n");
  test::setWriteTime(queueFile, 1000000000);
  HandleFileEvent(ev(K::PublishFile, "/h/a.txt"));
  struct stat st;
  ASSERT_EQ(::stat(queueFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(changeCount(), 1u);

  HandleFileEvent(ev(K::AddFile, "/h/b.txt"));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n0,/h/b.txt, \r\n");
  EXPECT_EQ(changeCount(), 2u);

  // Rewritten: the add of a.txt and its removal cancel out.
  HandleFileEvent(ev(K::RemoveFile, "/h/a.txt"));
  EXPECT_EQ(readFile(queueFile), "0,/h/b.txt, \r\n");
  EXPECT_EQ(changeCount(), 1u);

  EXPECT_EQ(logged, (std::vector<std::pair<std::string, bool>>{
                        {"Status*New file event for /h/a.txt|EventType*0", false},
                        {"Status*New file event for /h/a.txt|EventType*4", false},
                        {"Status*New file event for /h/b.txt|EventType*0", false},
                        {"Status*New file event for /h/a.txt|EventType*2", false}}));
}

TEST_F(FileEventQueueTest, DelimitersInAPathCannotSplitTheLoggedMessage) {
  HandleFileEvent(ev(K::AddFile, "/h/a|b*c.txt"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].first, "Status*New file event for /h/a_b_c.txt|EventType*0");
  EXPECT_EQ(fileEventQueue().events().front().path, "/h/a|b*c.txt") << "the queued path stays as it is";
}

TEST_F(FileEventQueueTest, SuppressedPathSwallowsNotReadyEventsThenOneEvent) {
  suppress("/h/dl.bin");
  HandleFileEvent(ev(K::FileNotReady, "/h/dl.bin"));
  HandleFileEvent(ev(K::FileNotReady, "/h/dl.bin"));
  EXPECT_TRUE(isSuppressed("/h/dl.bin"));
  HandleFileEvent(ev(K::AddFile, "/h/dl.bin"));
  EXPECT_FALSE(isSuppressed("/h/dl.bin"));
  EXPECT_EQ(fileEventQueue().count(), 0u);
  EXPECT_TRUE(logged.empty());
  // The next change is the user's again.
  HandleFileEvent(ev(K::PublishFile, "/h/dl.bin"));
  EXPECT_EQ(fileEventQueue().events(), (std::vector<FileEvent>{ev(K::PublishFile, "/h/dl.bin")}));
}

TEST_F(FileEventQueueTest, AutoSyncSendsAtOnceAndQueuesNothing) {
  std::vector<FileEvent> sent;
  FileEventSinkHooks hooks;
  hooks.autoSync = true;
  hooks.log = [this](const std::string& m, bool e) { logged.emplace_back(m, e); };
  hooks.sendNow = [&](const FileEvent& e) {
    // No lock is held during the send: another thread may use the queue.
    std::thread other([] { fileEventQueue().count(); });
    other.join();
    sent.push_back(e);
    return false;
  };
  SetFileEventSinkHooks(hooks);
  suppress("/h/s.txt");
  HandleFileEvent(ev(K::AddFile, "/h/a.txt"));
  HandleFileEvent(ev(K::AddFile, "/h/s.txt"));
  EXPECT_EQ(sent, (std::vector<FileEvent>{ev(K::AddFile, "/h/a.txt"), ev(K::AddFile, "/h/s.txt")}));
  EXPECT_EQ(fileEventQueue().count(), 0u);
  EXPECT_TRUE(logged.empty());
  EXPECT_TRUE(isSuppressed("/h/s.txt"));
  EXPECT_FALSE(std::filesystem::exists(queueFile));
}

TEST_F(FileEventQueueTest, EventBeingSentIsOutOfReachOfMerges) {
  HandleFileEvent(ev(K::AddFile, "/h/a.txt"));
  FileEvent sending;
  ASSERT_TRUE(fileEventQueue().front(sending));
  EXPECT_EQ(sending, ev(K::AddFile, "/h/a.txt"));
  // While the add is being sent, the file is removed: the removal must
  // follow the add instead of cancelling what is already on its way.
  HandleFileEvent(ev(K::RemoveFile, "/h/a.txt"));
  EXPECT_EQ(fileEventQueue().events(),
            (std::vector<FileEvent>{ev(K::AddFile, "/h/a.txt"), ev(K::RemoveFile, "/h/a.txt")}));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n2,/h/a.txt, \r\n");
  ASSERT_TRUE(fileEventQueue().popFront());
  fileEventQueue().writeChangeCount();
  ASSERT_TRUE(fileEventQueue().save());
  EXPECT_EQ(fileEventQueue().events(), (std::vector<FileEvent>{ev(K::RemoveFile, "/h/a.txt")}));
  EXPECT_EQ(readFile(queueFile), "2,/h/a.txt, \r\n");
  EXPECT_EQ(changeCount(), 1u);
}

TEST_F(FileEventQueueTest, ReleasedFrontMergesAgain) {
  HandleFileEvent(ev(K::AddFile, "/h/a.txt"));
  HandleFileEvent(ev(K::AddFile, "/h/b.txt"));
  FileEvent e;
  ASSERT_TRUE(fileEventQueue().front(e));
  fileEventQueue().releaseFront();
  HandleFileEvent(ev(K::RemoveFile, "/h/a.txt"));
  EXPECT_EQ(fileEventQueue().events(), (std::vector<FileEvent>{ev(K::AddFile, "/h/b.txt")}));
  EXPECT_EQ(readFile(queueFile), "0,/h/b.txt, \r\n");
}

TEST_F(FileEventQueueTest, NamesPathLooksAtBothPathsAndTheEventBeingSent) {
  HandleFileEvent(ev(K::RenameFile, "/h/new.txt", "/h/old.txt"));
  HandleFileEvent(ev(K::AddFile, "/h/c.txt"));
  FileEvent e;
  ASSERT_TRUE(fileEventQueue().front(e));
  EXPECT_TRUE(fileEventQueue().namesPath("/h/new.txt"));
  EXPECT_TRUE(fileEventQueue().namesPath("/h/old.txt"));
  EXPECT_TRUE(fileEventQueue().namesPath("/h/c.txt"));
  EXPECT_FALSE(fileEventQueue().namesPath("/h/other.txt"));
  EXPECT_FALSE(fileEventQueue().namesPath(""));
}

TEST_F(FileEventQueueTest, LoadDropsATornTailAndLaterAppendsStandAlone) {
  test::writeFile(queueFile, "0,/h/a.txt, \r\n7,/h/b.txt,/h/a");
  ASSERT_TRUE(fileEventQueue().load());
  EXPECT_EQ(fileEventQueue().events(), (std::vector<FileEvent>{ev(K::AddFile, "/h/a.txt")}));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n");
  HandleFileEvent(ev(K::AddFile, "/h/c.txt"));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n0,/h/c.txt, \r\n");
}

TEST_F(FileEventQueueTest, AppendAfterATornTailRewritesTheFile) {
  HandleFileEvent(ev(K::AddFile, "/h/a.txt"));
  // A fragment left by an append that power loss cut short.
  test::writeFile(queueFile, "0,/h/a.txt, \r\n0,/h/b");
  HandleFileEvent(ev(K::AddFile, "/h/c.txt"));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n0,/h/c.txt, \r\n");
}

TEST_F(FileEventQueueTest, LoadWithoutAFileIsAnEmptyQueue) {
  EXPECT_FALSE(fileEventQueue().load());
  EXPECT_EQ(fileEventQueue().count(), 0u);
}

TEST_F(FileEventQueueTest, MemoryOnlyQueueWritesNothing) {
  fileEventQueue().setQueueFile("");
  HandleFileEvent(ev(K::AddFile, "/h/a.txt"));
  EXPECT_EQ(fileEventQueue().count(), 1u);
  EXPECT_FALSE(std::filesystem::exists(queueFile));
  EXPECT_FALSE(SettingsStore(keyFile).exists("ChangeCount"));
}

TEST_F(FileEventQueueTest, SinkAndSendingLoopOnTwoThreadsKeepFileAndQueueEqual) {
  constexpr int kEvents = 150;
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    for (int i = 0; i < kEvents; ++i) HandleFileEvent(ev(K::AddFile, "/h/f" + std::to_string(i) + ".txt"));
    done = true;
  });
  int sent = 0;
  FileEvent e;
  while (!done || fileEventQueue().count() > 0) {
    if (!fileEventQueue().front(e)) continue;
    ASSERT_TRUE(fileEventQueue().popFront());
    fileEventQueue().writeChangeCount();
    fileEventQueue().save();
    ++sent;
  }
  watcher.join();
  EXPECT_EQ(sent, kEvents);
  EXPECT_EQ(readFile(queueFile), "");
  EXPECT_EQ(changeCount(), 0u);
}

TEST_F(FileEventQueueTest, FileMatchesQueueAfterConcurrentUse) {
  std::thread watcher([&] {
    for (int i = 0; i < 200; ++i) {
      HandleFileEvent(ev(K::AddFile, "/h/g" + std::to_string(i % 50) + ".txt"));
      HandleFileEvent(ev(K::RemoveFile, "/h/g" + std::to_string((i * 7) % 50) + ".txt"));
    }
  });
  FileEvent e;
  for (int i = 0; i < 100; ++i)
    if (fileEventQueue().front(e)) {
      fileEventQueue().popFront();
      fileEventQueue().save();
    }
  watcher.join();
  fileEventQueue().save();
  EXPECT_EQ(readFile(queueFile), linesOf(fileEventQueue().events()));
  FileEventList reloaded;
  ASSERT_TRUE(LoadFileEvents(queueFile, reloaded));
  EXPECT_EQ(std::vector<FileEvent>(reloaded.begin(), reloaded.end()), fileEventQueue().events());
}

}  // namespace
}  // namespace vxa
