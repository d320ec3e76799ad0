// The event sink and the persistent queue: suppression, logging, merging,
// the queue file and "ChangeCount", and the operations of the sending loop.

#include "localfs/file_event_queue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "settings/settings_store.h"
#include "localfs/file_event_file.h"
#include "localfs/file_event_sink.h"
#include "localfs/local_state.h"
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
    queueFile = dir / "utils/fileEvents.roo";
    keyFile = dir / "settings.key";
    test::makeFolder(dir / "utils");
    queue().setQueueFile(queueFile);
    queue().setSettingsKeyFile(keyFile);
    FileEventSinkHooks hooks;
    hooks.log = [this](const std::string& message, bool showError) {
      std::lock_guard<std::mutex> lock(logMutex);
      logged.emplace_back(message, showError);
    };
    local.sink().setHooks(hooks);
  }

  FileEventQueue& queue() { return local.queue(); }
  void handle(const FileEvent& event) { local.sink().handle(event); }
  uint32_t changeCount() {
    uint32_t n = 999;
    EXPECT_TRUE(SettingsStore(keyFile).readNumber("ChangeCount", n));
    return n;
  }
  void suppress(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(local.queueLock());
    local.suppressed().insert(path);
  }
  bool isSuppressed(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(local.queueLock());
    return local.suppressed().count(path) != 0;
  }
  // Queues events one by one through the merge, as the sink does.
  void queueAll(const std::vector<FileEvent>& events) {
    for (const auto& e : events) queue().mergeEvent(e);
  }

  TempDir dir;
  std::string queueFile;
  std::string keyFile;
  std::mutex logMutex;
  std::vector<std::pair<std::string, bool>> logged;
  LocalState local;
};

TEST_F(FileEventQueueTest, SinkMergesLogsAndKeepsFileAndCountCurrent) {
  handle(ev(K::AddFile, "/h/a.txt"));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n");
  EXPECT_EQ(changeCount(), 1u);

  // Absorbed: the file is not touched.
  test::writeFile(queueFile, "0,/h/a.txt, \r\n");
  test::setWriteTime(queueFile, 1000000000);
  handle(ev(K::PublishFile, "/h/a.txt"));
  struct stat st;
  ASSERT_EQ(::stat(queueFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(changeCount(), 1u);

  handle(ev(K::AddFile, "/h/b.txt"));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n0,/h/b.txt, \r\n");
  EXPECT_EQ(changeCount(), 2u);

  // Rewritten: the add of a.txt and its removal cancel out.
  handle(ev(K::RemoveFile, "/h/a.txt"));
  EXPECT_EQ(readFile(queueFile), "0,/h/b.txt, \r\n");
  EXPECT_EQ(changeCount(), 1u);

  EXPECT_EQ(logged, (std::vector<std::pair<std::string, bool>>{
                        {"Status*New file event for /h/a.txt|EventType*0", false},
                        {"Status*New file event for /h/a.txt|EventType*4", false},
                        {"Status*New file event for /h/b.txt|EventType*0", false},
                        {"Status*New file event for /h/a.txt|EventType*2", false}}));
}

TEST_F(FileEventQueueTest, DelimitersInAPathCannotSplitTheLoggedMessage) {
  handle(ev(K::AddFile, "/h/a|b*c.txt"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].first, "Status*New file event for /h/a_b_c.txt|EventType*0");
  EXPECT_EQ(queue().events().front().path, "/h/a|b*c.txt") << "the queued path stays as it is";
}

TEST_F(FileEventQueueTest, SuppressedPathSwallowsNotReadyEventsThenOneEvent) {
  suppress("/h/dl.bin");
  handle(ev(K::FileNotReady, "/h/dl.bin"));
  handle(ev(K::FileNotReady, "/h/dl.bin"));
  EXPECT_TRUE(isSuppressed("/h/dl.bin"));
  handle(ev(K::AddFile, "/h/dl.bin"));
  EXPECT_FALSE(isSuppressed("/h/dl.bin"));
  EXPECT_EQ(queue().count(), 0u);
  EXPECT_TRUE(logged.empty());
  // The next change is the user's again.
  handle(ev(K::PublishFile, "/h/dl.bin"));
  EXPECT_EQ(queue().events(), (std::vector<FileEvent>{ev(K::PublishFile, "/h/dl.bin")}));
}

// The sink queues every event (also with AutoSync: the engine sends the
// queue when told), and tells the engine through the queued hook once the
// event is in the queue and its file, with no lock held.
TEST_F(FileEventQueueTest, QueuedHookFollowsEveryQueuedEventWithNoLockHeld) {
  struct Call {
    size_t count;
    std::string file;
    bool lockFree;
  };
  std::vector<Call> calls;
  FileEventSinkHooks hooks;
  hooks.queued = [&] {
    // Another thread can take the queue lock: the sink holds none now.
    bool lockFree = false;
    std::thread other([&] {
      if (local.queueLock().try_lock()) {
        lockFree = true;
        local.queueLock().unlock();
      }
    });
    other.join();
    calls.push_back(Call{queue().count(), readFile(queueFile), lockFree});
  };
  local.sink().setHooks(hooks);
  suppress("/h/s.txt");
  handle(ev(K::AddFile, "/h/a.txt"));
  handle(ev(K::AddFile, "/h/s.txt"));  // the engine's own: neither queued nor told
  handle(ev(K::AddFile, "/h/b.txt"));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].count, 1u);
  EXPECT_EQ(calls[0].file, "0,/h/a.txt, \r\n");
  EXPECT_TRUE(calls[0].lockFree);
  EXPECT_EQ(calls[1].count, 2u);
  EXPECT_EQ(calls[1].file, "0,/h/a.txt, \r\n0,/h/b.txt, \r\n");
  EXPECT_TRUE(calls[1].lockFree);
  EXPECT_FALSE(isSuppressed("/h/s.txt"));
}

TEST_F(FileEventQueueTest, EventBeingSentIsOutOfReachOfMerges) {
  handle(ev(K::AddFile, "/h/a.txt"));
  FileEvent sending;
  ASSERT_TRUE(queue().front(sending));
  EXPECT_EQ(sending, ev(K::AddFile, "/h/a.txt"));
  // While the add is being sent, the file is removed: the removal must
  // follow the add instead of cancelling what is already on its way.
  handle(ev(K::RemoveFile, "/h/a.txt"));
  EXPECT_EQ(queue().events(),
            (std::vector<FileEvent>{ev(K::AddFile, "/h/a.txt"), ev(K::RemoveFile, "/h/a.txt")}));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n2,/h/a.txt, \r\n");
  ASSERT_TRUE(queue().popFront());
  queue().writeChangeCount();
  ASSERT_TRUE(queue().save());
  EXPECT_EQ(queue().events(), (std::vector<FileEvent>{ev(K::RemoveFile, "/h/a.txt")}));
  EXPECT_EQ(readFile(queueFile), "2,/h/a.txt, \r\n");
  EXPECT_EQ(changeCount(), 1u);
}

TEST_F(FileEventQueueTest, ReleasedFrontMergesAgain) {
  handle(ev(K::AddFile, "/h/a.txt"));
  handle(ev(K::AddFile, "/h/b.txt"));
  FileEvent e;
  ASSERT_TRUE(queue().front(e));
  queue().releaseFront();
  handle(ev(K::RemoveFile, "/h/a.txt"));
  EXPECT_EQ(queue().events(), (std::vector<FileEvent>{ev(K::AddFile, "/h/b.txt")}));
  EXPECT_EQ(readFile(queueFile), "0,/h/b.txt, \r\n");
}

TEST_F(FileEventQueueTest, NamesPathLooksAtBothPathsAndTheEventBeingSent) {
  handle(ev(K::RenameFile, "/h/new.txt", "/h/old.txt"));
  handle(ev(K::AddFile, "/h/c.txt"));
  FileEvent e;
  ASSERT_TRUE(queue().front(e));
  EXPECT_TRUE(queue().namesPath("/h/new.txt"));
  EXPECT_TRUE(queue().namesPath("/h/old.txt"));
  EXPECT_TRUE(queue().namesPath("/h/c.txt"));
  EXPECT_FALSE(queue().namesPath("/h/other.txt"));
  EXPECT_FALSE(queue().namesPath(""));
}

TEST_F(FileEventQueueTest, LoadDropsATornTailAndLaterAppendsStandAlone) {
  test::writeFile(queueFile, "0,/h/a.txt, \r\n7,/h/b.txt,/h/a");
  ASSERT_TRUE(queue().load());
  EXPECT_EQ(queue().events(), (std::vector<FileEvent>{ev(K::AddFile, "/h/a.txt")}));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n");
  handle(ev(K::AddFile, "/h/c.txt"));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n0,/h/c.txt, \r\n");
}

TEST_F(FileEventQueueTest, AppendAfterATornTailRewritesTheFile) {
  handle(ev(K::AddFile, "/h/a.txt"));
  // A fragment left by an append that power loss cut short.
  test::writeFile(queueFile, "0,/h/a.txt, \r\n0,/h/b");
  handle(ev(K::AddFile, "/h/c.txt"));
  EXPECT_EQ(readFile(queueFile), "0,/h/a.txt, \r\n0,/h/c.txt, \r\n");
}

TEST_F(FileEventQueueTest, LoadWithoutAFileIsAnEmptyQueue) {
  EXPECT_FALSE(queue().load());
  EXPECT_EQ(queue().count(), 0u);
}

TEST_F(FileEventQueueTest, MemoryOnlyQueueWritesNothing) {
  queue().setQueueFile("");
  handle(ev(K::AddFile, "/h/a.txt"));
  EXPECT_EQ(queue().count(), 1u);
  EXPECT_FALSE(std::filesystem::exists(queueFile));
  EXPECT_FALSE(SettingsStore(keyFile).exists("ChangeCount"));
}

TEST_F(FileEventQueueTest, SinkAndSendingLoopOnTwoThreadsKeepFileAndQueueEqual) {
  constexpr int kEvents = 150;
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    for (int i = 0; i < kEvents; ++i) handle(ev(K::AddFile, "/h/f" + std::to_string(i) + ".txt"));
    done = true;
  });
  int sent = 0;
  FileEvent e;
  while (!done || queue().count() > 0) {
    if (!queue().front(e)) continue;
    ASSERT_TRUE(queue().popFront());
    queue().writeChangeCount();
    queue().save();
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
      handle(ev(K::AddFile, "/h/g" + std::to_string(i % 50) + ".txt"));
      handle(ev(K::RemoveFile, "/h/g" + std::to_string((i * 7) % 50) + ".txt"));
    }
  });
  FileEvent e;
  for (int i = 0; i < 100; ++i)
    if (queue().front(e)) {
      queue().popFront();
      queue().save();
    }
  watcher.join();
  queue().save();
  EXPECT_EQ(readFile(queueFile), linesOf(queue().events()));
  FileEventList reloaded;
  ASSERT_TRUE(LoadFileEvents(queueFile, reloaded));
  EXPECT_EQ(std::vector<FileEvent>(reloaded.begin(), reloaded.end()), queue().events());
}

// takeNext() passes over events the sending loop cannot send yet (they
// wait for an event that failed) without moving anything: the event taken
// keeps its place in the queue, in the file and in count().
TEST_F(FileEventQueueTest, TakeNextPassesOverRejectedEventsAndMovesNothing) {
  const std::vector<FileEvent> queued{ev(K::AddFile, "/h/q/n.txt"), ev(K::RenameFile, "/h/b.txt", "/h/a.txt"),
                                      ev(K::AddFile, "/h/q/m.txt"), ev(K::PublishFile, "/h/b.txt")};
  queueAll(queued);
  const std::string before = readFile(queueFile);
  ASSERT_EQ(before, linesOf(queued));
  auto waitsForQ = [](const FileEvent& e) { return e.path.rfind("/h/q/", 0) == 0; };

  FileEvent taken;
  ASSERT_TRUE(queue().takeNext(taken, waitsForQ));
  EXPECT_EQ(taken, queued[1]);
  EXPECT_EQ(queue().events(), queued);
  EXPECT_EQ(queue().count(), 4u);
  ASSERT_TRUE(queue().save());
  EXPECT_EQ(readFile(queueFile), before);
  // One send at a time; front() names the event being sent.
  FileEvent other;
  EXPECT_FALSE(queue().takeNext(other, nullptr));
  ASSERT_TRUE(queue().front(other));
  EXPECT_EQ(other, queued[1]);

  // popFront() removes the event taken, not the first one.
  ASSERT_TRUE(queue().popFront());
  ASSERT_TRUE(queue().save());
  const std::vector<FileEvent> rest{queued[0], queued[2], queued[3]};
  EXPECT_EQ(queue().events(), rest);
  EXPECT_EQ(readFile(queueFile), linesOf(rest));

  // The next one taken is the first one the predicate lets through.
  ASSERT_TRUE(queue().takeNext(taken, waitsForQ));
  EXPECT_EQ(taken, queued[3]);
  queue().releaseFront();
  // Nothing left that may go: nothing is taken, and nothing is marked.
  auto allWait = [](const FileEvent&) { return true; };
  EXPECT_FALSE(queue().takeNext(taken, allWait));
  EXPECT_TRUE(queue().popFront());
  EXPECT_EQ(queue().events(), (std::vector<FileEvent>{queued[2], queued[3]}));
}

// While an event is being sent, merges go on around it. Whatever they do to
// the other events, the event being sent stays between the same neighbours,
// in memory and in the file, and releaseFront() leaves it there.
TEST_F(FileEventQueueTest, EventBeingSentKeepsItsPlaceWhileMergesChangeTheQueue) {
  struct Case {
    const char* name;
    std::vector<FileEvent> queued;
    FileEvent sent;  // taken by takeNext(); every other queued event is skipped
    std::vector<FileEvent> merged;
    std::vector<FileEvent> expected;  // with the event being sent in its place
  };
  const FileEvent x = ev(K::RenameFile, "/h/b.txt", "/h/a.txt");
  const Case cases[] = {
      {"an event before it is cancelled",
       {ev(K::AddFile, "/h/q/n.txt"), x, ev(K::PublishFile, "/h/b.txt")},
       x,
       {ev(K::RemoveFile, "/h/q/n.txt")},
       {x, ev(K::PublishFile, "/h/b.txt")}},
      {"two events before it are cancelled and one after it",
       {ev(K::AddFile, "/h/q/n.txt"), ev(K::AddFile, "/h/q/m.txt"), x, ev(K::AddFile, "/h/q/o.txt"),
        ev(K::PublishFile, "/h/b.txt")},
       x,
       {ev(K::RemoveFile, "/h/q/m.txt"), ev(K::RemoveFile, "/h/q/n.txt"), ev(K::RemoveFile, "/h/q/o.txt")},
       {x, ev(K::PublishFile, "/h/b.txt")}},
      {"a folder rename is inserted in front of an event before it",
       {ev(K::PublishFile, "/h/d/x.txt"), ev(K::AddFile, "/h/e.txt"), ev(K::PublishFile, "/h/f.txt")},
       ev(K::AddFile, "/h/e.txt"),
       {ev(K::RenameFolder, "/h/d2", "/h/d")},
       {ev(K::RenameFolder, "/h/d2", "/h/d"), ev(K::PublishFile, "/h/d2/x.txt"), ev(K::AddFile, "/h/e.txt"),
        ev(K::PublishFile, "/h/f.txt")}},
      {"a folder rename is inserted in front of an event after it",
       {ev(K::AddFile, "/h/q/n.txt"), ev(K::AddFile, "/h/e.txt"), ev(K::PublishFile, "/h/d/x.txt")},
       ev(K::AddFile, "/h/e.txt"),
       {ev(K::RenameFolder, "/h/d2", "/h/d")},
       {ev(K::AddFile, "/h/q/n.txt"), ev(K::AddFile, "/h/e.txt"), ev(K::RenameFolder, "/h/d2", "/h/d"),
        ev(K::PublishFile, "/h/d2/x.txt")}},
      {"its own removal does not fold into it and follows it",
       {ev(K::AddFile, "/h/q/n.txt"), ev(K::AddFile, "/h/e.txt"), ev(K::AddFile, "/h/f.txt")},
       ev(K::AddFile, "/h/e.txt"),
       {ev(K::RemoveFile, "/h/e.txt"), ev(K::RemoveFile, "/h/q/n.txt")},
       {ev(K::AddFile, "/h/e.txt"), ev(K::AddFile, "/h/f.txt"), ev(K::RemoveFile, "/h/e.txt")}},
      {"new events are appended after it",
       {ev(K::AddFile, "/h/q/n.txt"), x},
       x,
       {ev(K::AddFile, "/h/z.txt")},
       {ev(K::AddFile, "/h/q/n.txt"), x, ev(K::AddFile, "/h/z.txt")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    queue().clear();
    ASSERT_TRUE(queue().save());
    queueAll(c.queued);
    FileEvent taken;
    ASSERT_TRUE(queue().takeNext(taken, [&](const FileEvent& e) { return !(e == c.sent); }));
    ASSERT_EQ(taken, c.sent);
    queueAll(c.merged);
    EXPECT_EQ(queue().events(), c.expected);
    EXPECT_EQ(queue().count(), c.expected.size());
    EXPECT_EQ(readFile(queueFile), linesOf(c.expected));
    EXPECT_EQ(changeCount(), c.expected.size());

    // The send failed: the event is handed back at the same place, and
    // merges reach it again.
    queue().releaseFront();
    EXPECT_EQ(queue().events(), c.expected);
    ASSERT_TRUE(queue().save());
    EXPECT_EQ(readFile(queueFile), linesOf(c.expected));
  }
}

// A folder move merged while an event inside it is being sent, and put in
// front of that event's place, carries the event's paths along: the queue
// then reads as one consistent history, whether the send succeeds or not.
TEST_F(FileEventQueueTest, FolderMoveInFrontOfTheEventBeingSentCarriesItsPaths) {
  const FileEvent publish = ev(K::PublishFile, "/h/a/z");
  const FileEvent moveOut = ev(K::MoveFile, "/h/c/x", "/h/a/x");
  const FileEvent rename = ev(K::RenameFolder, "/h/b", "/h/a");

  // The move out of the folder comes after a pending event inside it: the
  // rename goes in front of both, so the move out starts from /h/b.
  queueAll({publish, moveOut});
  FileEvent taken;
  ASSERT_TRUE(queue().takeNext(taken, [&](const FileEvent& e) { return e == publish; }));
  queue().mergeEvent(rename);
  const std::vector<FileEvent> carried{rename, ev(K::PublishFile, "/h/b/z"), ev(K::MoveFile, "/h/c/x", "/h/b/x")};
  EXPECT_EQ(queue().events(), carried);
  EXPECT_EQ(readFile(queueFile), linesOf(carried));
  queue().releaseFront();
  EXPECT_EQ(queue().events(), carried);

  // The move out comes first: it is sent before the rename, from /h/a.
  queue().clear();
  ASSERT_TRUE(queue().save());
  queueAll({moveOut, publish});
  ASSERT_TRUE(queue().front(taken));
  queue().mergeEvent(rename);
  const std::vector<FileEvent> kept{moveOut, rename, ev(K::PublishFile, "/h/b/z")};
  EXPECT_EQ(queue().events(), kept);
  ASSERT_TRUE(queue().popFront());
  EXPECT_EQ(queue().events(), (std::vector<FileEvent>{rename, ev(K::PublishFile, "/h/b/z")}));
}

// The sending loop of the engine with a predicate, against the watcher's
// thread merging: every event the predicate lets through is sent once, in
// queue order; the others stay, in order; the file ends equal to the queue.
TEST_F(FileEventQueueTest, SendingLoopWithSkippedEventsAgainstConcurrentMerges) {
  constexpr int kEvents = 120;
  std::vector<FileEvent> adds, waiting;
  for (int i = 0; i < kEvents; ++i) {
    adds.push_back(ev(K::AddFile, "/h/f" + std::to_string(i) + ".txt"));
    if (i % 10 == 0) waiting.push_back(ev(K::AddFile, "/h/q/w" + std::to_string(i) + ".txt"));
  }
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    for (int i = 0; i < kEvents; ++i) {
      if (i % 10 == 0) handle(waiting[static_cast<size_t>(i / 10)]);
      handle(adds[static_cast<size_t>(i)]);
    }
    done = true;
  });
  auto waits = [](const FileEvent& e) { return e.path.rfind("/h/q/", 0) == 0; };
  std::vector<FileEvent> sent;
  FileEvent e;
  while (!done || queue().count() > waiting.size()) {
    if (!queue().takeNext(e, waits)) continue;
    sent.push_back(e);
    EXPECT_TRUE(queue().popFront());
    queue().writeChangeCount();
    queue().save();
  }
  watcher.join();
  EXPECT_EQ(sent, adds);
  EXPECT_EQ(queue().events(), waiting);
  EXPECT_EQ(readFile(queueFile), linesOf(waiting));
  EXPECT_EQ(changeCount(), waiting.size());
}

// Several events being sent at once (take()): each keeps its place while
// merges go on around it, leaves by its own ticket in whatever order the
// sends end, and the file - removal lines included - loads back as exactly
// the queue at every step.
TEST_F(FileEventQueueTest, SeveralEventsBeingSentLeaveByTicketInAnyOrder) {
  using Pick = FileEventQueue::Pick;
  const std::vector<FileEvent> queued{ev(K::PublishFile, "/h/d/w"), ev(K::AddFile, "/h/d/x"),
                                      ev(K::AddFile, "/h/c.txt"), ev(K::PublishFile, "/h/d/y")};
  queueAll(queued);
  auto loadsAsQueue = [&] {
    ASSERT_TRUE(queue().flush(true));
    FileEventList reloaded;
    ASSERT_TRUE(LoadFileEvents(queueFile, reloaded));
    EXPECT_EQ(std::vector<FileEvent>(reloaded.begin(), reloaded.end()), queue().events());
    EXPECT_EQ(queue().count(), queue().events().size());
  };
  // Takes the first event not being sent whose path is path; the picker
  // sees the events being sent too, in their places.
  std::vector<std::pair<FileEvent, bool>> seen;
  auto takeAt = [&](const std::string& path, FileEvent& out) {
    seen.clear();
    return queue().take(out, [&](const FileEvent& e, bool inFlight) {
      seen.emplace_back(e, inFlight);
      return !inFlight && e.path == path ? Pick::Take : Pick::Pass;
    });
  };
  FileEvent x, y, c;
  const auto tx = takeAt("/h/d/x", x);
  const auto ty = takeAt("/h/d/y", y);
  ASSERT_TRUE(tx && ty);
  EXPECT_NE(*tx, *ty);
  EXPECT_EQ(x, queued[1]);
  EXPECT_EQ(y, queued[3]);
  EXPECT_EQ(seen, (std::vector<std::pair<FileEvent, bool>>{
                      {queued[0], false}, {queued[1], true}, {queued[2], false}, {queued[3], false}}));
  EXPECT_EQ(queue().inFlight(), 2u);
  // An event being sent is not taken twice; Stop ends the walk at once.
  FileEvent none;
  EXPECT_FALSE(takeAt("/h/d/x", none));
  EXPECT_FALSE(queue().take(none, [](const FileEvent&, bool) { return Pick::Stop; }));
  EXPECT_EQ(queue().events(), queued);
  loadsAsQueue();

  // The folder is renamed meanwhile: the rename goes in front of its
  // pending event and of both events being sent, which are carried along;
  // a removal of one of them does not fold into it.
  queue().mergeEvent(ev(K::RenameFolder, "/h/e", "/h/d"));
  queue().mergeEvent(ev(K::RemoveFile, "/h/e/x"));
  const std::vector<FileEvent> merged{ev(K::RenameFolder, "/h/e", "/h/d"), ev(K::PublishFile, "/h/e/w"),
                                      ev(K::AddFile, "/h/e/x"),           ev(K::AddFile, "/h/c.txt"),
                                      ev(K::PublishFile, "/h/e/y"),       ev(K::RemoveFile, "/h/e/x")};
  EXPECT_EQ(queue().events(), merged);
  loadsAsQueue();

  // The later one ends first; the earlier one's send failed.
  ASSERT_TRUE(queue().remove(*ty));
  EXPECT_FALSE(queue().remove(*ty)) << "a ticket leaves once";
  loadsAsQueue();
  queue().release(*tx);
  EXPECT_EQ(queue().inFlight(), 0u);
  const std::vector<FileEvent> left{merged[0], merged[1], merged[2], merged[3], merged[5]};
  EXPECT_EQ(queue().events(), left);
  loadsAsQueue();

  // An edit while two are being sent leaves both in their places.
  const auto t1 = takeAt("/h/e/x", x);
  const auto t2 = takeAt("/h/c.txt", c);
  ASSERT_TRUE(t1 && t2);
  queue().edit([](FileEventList& list) {
    for (FileEvent& e : list)
      if (e.path == "/h/e/w") e.path = "/h/e/w2";
  });
  EXPECT_EQ(queue().events(), (std::vector<FileEvent>{merged[0], ev(K::PublishFile, "/h/e/w2"), merged[2],
                                                      merged[3], merged[5]}));
  ASSERT_TRUE(queue().remove(*t2));
  ASSERT_TRUE(queue().remove(*t1));
  EXPECT_EQ(queue().events(), (std::vector<FileEvent>{merged[0], ev(K::PublishFile, "/h/e/w2"), merged[5]}));
  loadsAsQueue();
  queue().writeChangeCount();
  EXPECT_EQ(changeCount(), 3u);
}

TEST_F(FileEventQueueTest, EditChangesEventsInPlaceAndRewritesFileAndCount) {
  queueAll({ev(K::AddFile, "/h/a.txt"), ev(K::PublishFile, "/h/b.txt"), ev(K::AddFile, "/h/c.txt")});
  // No merging: an add of a path whose removal is queued stays an add.
  queue().edit([](FileEventList& list) {
    list.remove_if([](const FileEvent& e) { return e.path == "/h/b.txt"; });
    list.front().path = "/h/a2.txt";
    list.push_back(ev(K::RemoveFile, "/h/c.txt"));
  });
  const std::vector<FileEvent> edited{ev(K::AddFile, "/h/a2.txt"), ev(K::AddFile, "/h/c.txt"),
                                      ev(K::RemoveFile, "/h/c.txt")};
  EXPECT_EQ(queue().events(), edited);
  EXPECT_EQ(readFile(queueFile), linesOf(edited));
  EXPECT_EQ(changeCount(), 3u);

  // The event being sent is not among those edited, and stays.
  FileEvent taken;
  ASSERT_TRUE(queue().front(taken));
  std::vector<FileEvent> seen;
  queue().edit([&](FileEventList& list) {
    seen.assign(list.begin(), list.end());
    list.remove_if([](const FileEvent& e) { return e.kind == K::RemoveFile; });
  });
  EXPECT_EQ(seen, (std::vector<FileEvent>{edited[1], edited[2]}));
  EXPECT_EQ(queue().events(), (std::vector<FileEvent>{edited[0], edited[1]}));
  EXPECT_EQ(readFile(queueFile), linesOf({edited[0], edited[1]}));
  EXPECT_EQ(changeCount(), 2u);
  ASSERT_TRUE(queue().popFront());
  EXPECT_EQ(queue().events(), (std::vector<FileEvent>{edited[1]}));
}


// What a restart would load: the events of the file as it stands.
std::vector<FileEvent> loadedFrom(const std::string& file) {
  FileEventList loaded;
  LoadFileEvents(file, loaded);
  return std::vector<FileEvent>(loaded.begin(), loaded.end());
}

ino_t inodeOf(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A first sync's worth of events: the burst is written with one write and
// "ChangeCount" once, each sent event adds a removal line instead of
// rewriting the file, and the file is written whole again only when the
// removal lines outnumber the events left, or the queue runs empty.
TEST_F(FileEventQueueTest, BurstsAndSendsWriteLinesNotWholeFiles) {
  constexpr int kEvents = 300;
  queue().beginBurst();
  for (int i = 0; i < kEvents; ++i) handle(ev(K::AddFile, "/h/f" + std::to_string(i)));
  EXPECT_FALSE(std::filesystem::exists(queueFile));  // nothing written during the burst
  EXPECT_FALSE(SettingsStore(keyFile).exists("ChangeCount"));
  queue().endBurst();
  EXPECT_EQ(readFile(queueFile), linesOf(queue().events()));
  EXPECT_EQ(changeCount(), static_cast<uint32_t>(kEvents));

  const ino_t written = inodeOf(queueFile);
  FileEvent e;
  int sent = 0;
  for (; sent < kEvents / 2; ++sent) {
    ASSERT_TRUE(queue().front(e));
    ASSERT_TRUE(queue().popFront());
    ASSERT_TRUE(queue().flush(false));
    ASSERT_EQ(loadedFrom(queueFile), queue().events()) << "after " << sent + 1 << " sent";
  }
  EXPECT_EQ(inodeOf(queueFile), written) << "rewritten while few events were sent";
  // One more: the removal lines would outnumber the events left.
  ASSERT_TRUE(queue().front(e));
  ASSERT_TRUE(queue().popFront());
  ASSERT_TRUE(queue().flush(false));
  ++sent;
  EXPECT_NE(inodeOf(queueFile), written);
  EXPECT_EQ(readFile(queueFile), linesOf(queue().events()));
  for (; queue().count() > 0; ++sent) {
    ASSERT_TRUE(queue().front(e));
    ASSERT_TRUE(queue().popFront());
    ASSERT_TRUE(queue().flush(false));
    ASSERT_EQ(loadedFrom(queueFile), queue().events()) << "after " << sent + 1 << " sent";
  }
  EXPECT_EQ(readFile(queueFile), "");  // empty queue, empty file
  queue().writeChangeCount();
  EXPECT_EQ(changeCount(), 0u);
}

// Whatever mix of merges, sends, failed sends and bursts: at every point
// outside a burst, a restart loads exactly the queue.
TEST_F(FileEventQueueTest, TheFileAlwaysLoadsAsTheQueue) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    queue().clear();
    queue().save();
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto name = [&] { return "/h/d" + std::to_string(pick(3)) + "/f" + std::to_string(pick(12)); };
    int burst = 0;
    for (int step = 0; step < 400; ++step) {
      const int what = pick(10);
      if (what < 4) {
        const int kind = pick(5);
        if (kind == 0) handle(ev(K::AddFile, name()));
        if (kind == 1) handle(ev(K::RemoveFile, name()));
        if (kind == 2) handle(ev(K::PublishFile, name()));
        if (kind == 3) handle(ev(K::RenameFile, name(), name()));
        if (kind == 4) handle(ev(K::RenameFolder, "/h/d" + std::to_string(pick(3)), "/h/d" + std::to_string(pick(3))));
      } else if (what < 7) {
        FileEvent e;
        if (queue().front(e)) {
          if (pick(4) == 0) {
            queue().releaseFront();  // a failed send
          } else {
            queue().popFront();
            queue().flush(false);
          }
        }
      } else if (what == 7 && burst < 2) {
        queue().beginBurst();
        ++burst;
      } else if (what == 8 && burst > 0) {
        queue().endBurst();
        --burst;
      }
      if (burst == 0) {
        ASSERT_EQ(loadedFrom(queueFile), queue().events()) << "step " << step;
      }
    }
    while (burst-- > 0) queue().endBurst();
    ASSERT_EQ(loadedFrom(queueFile), queue().events());
    // A restart of the same queue file.
    LocalState again;
    again.queue().setQueueFile(queueFile);
    again.queue().setSettingsKeyFile(keyFile);
    ASSERT_TRUE(again.queue().load());
    EXPECT_EQ(again.queue().events(), queue().events());
    EXPECT_EQ(readFile(queueFile), linesOf(queue().events()));  // loading compacts
  }
}

}  // namespace
}  // namespace vxa
