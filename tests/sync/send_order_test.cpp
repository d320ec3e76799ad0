// Which queued changes may go up beside the ones being sent: stories of
// dependent changes, each run through the scans the sending loop makes
// (take the first change that may go, then scan again with it being sent)
// until nothing more may go.
#include "sync/send_order.h"

#include <gtest/gtest.h>

namespace vxa {

// Failures name the events, not their bytes.
static void PrintTo(const FileEvent& e, std::ostream* os) {
  *os << e.kind << "," << e.path << "," << e.secondPath;
}

namespace {

using K = FileEventKind;

// Takes the kind first so that the case tables stay short, then fills FileEvent in its own member
// order: path, second path, kind.
FileEvent ev(int kind, const std::string& path, const std::string& secondPath = "") {
  return FileEvent{path, secondPath, kind};
}

// The changes of queued taken to be sent beside inFlight, in the order
// taken, until none may go.
std::vector<FileEvent> takenBeside(const std::vector<FileEvent>& inFlight, const std::vector<FileEvent>& failed,
                                   const std::vector<FileEvent>& queued) {
  SendOrder order;
  // Failures are registered once, before the first scan, and hold for every round of this helper.
  for (const FileEvent& f : failed) order.failed(f);
  std::vector<FileEvent> sending = inFlight, taken;
  std::vector<bool> gone(queued.size(), false);
  // Each round resets SendOrder with begin(), tells it about everything being sent so far, and
  // takes at most the first queued change that may go. A round that takes nothing ends the loop.
  for (bool took = true; took;) {
    took = false;
    order.begin();
    for (const FileEvent& e : sending) order.beingSent(e);
    // Every round scans from the start, so what goes keeps its queue order; gone stops a change
    // from being taken twice.
    for (size_t i = 0; i < queued.size() && !took; ++i) {
      if (gone[i] || !order.mayGo(queued[i])) continue;
      gone[i] = took = true;
      taken.push_back(queued[i]);
      sending.push_back(queued[i]);
    }
  }
  return taken;
}

TEST(SendOrderTest, DependentChangesWaitAndTheOthersGoSideBySide) {
  struct Case {
    const char* name;
    std::vector<FileEvent> inFlight, failed, queued, taken;
  };
  // Example, the second case: round one takes AddFolder /h/d. Round two, with /h/d being sent,
  // skips /h/d/x and /h/d/s and takes /h/e. Round three takes nothing, which gives [/h/d, /h/e].
  // In the fourth case, /h/d2 and /h/ee go because a shared prefix of letters does not make a path
  // lie under /h/d or /h/e.
  const Case cases[] = {
      {"files in different folders go side by side",
       {},
       {},
       {ev(K::AddFile, "/h/a/x"), ev(K::AddFile, "/h/b/y"), ev(K::AddFile, "/h/c")},
       {ev(K::AddFile, "/h/a/x"), ev(K::AddFile, "/h/b/y"), ev(K::AddFile, "/h/c")}},
      {"a folder is created before anything inside it",
       {},
       {},
       {ev(K::AddFolder, "/h/d"), ev(K::AddFile, "/h/d/x"), ev(K::AddFolder, "/h/d/s"), ev(K::AddFile, "/h/e")},
       {ev(K::AddFolder, "/h/d"), ev(K::AddFile, "/h/e")}},
      {"a folder rename waits for the sends inside the folder, and what is inside waits for it",
       {ev(K::AddFile, "/h/d/x")},
       {},
       {ev(K::RenameFolder, "/h/e", "/h/d"), ev(K::PublishFile, "/h/e/y"), ev(K::AddFile, "/h/f")},
       {ev(K::AddFile, "/h/f")}},
      {"a folder being renamed holds up both its old and its new place, not a name that merely begins alike",
       {ev(K::RenameFolder, "/h/e", "/h/d")},
       {},
       {ev(K::PublishFile, "/h/e/x"), ev(K::AddFile, "/h/d/n"), ev(K::AddFolder, "/h/d2"), ev(K::AddFile, "/h/ee")},
       {ev(K::AddFolder, "/h/d2"), ev(K::AddFile, "/h/ee")}},
      {"a folder removal waits for the adds inside it; what follows it there waits for it",
       {ev(K::AddFile, "/h/d/x")},
       {},
       {ev(K::RemoveFolder, "/h/d"), ev(K::AddFolder, "/h/d"), ev(K::AddFile, "/h/z")},
       {ev(K::AddFile, "/h/z")}},
      {"a removal of a folder holding a change being sent waits, from above, and so does what follows in it",
       {ev(K::PublishFile, "/h/a/b/c/x")},
       {},
       {ev(K::RemoveFolder, "/h/a"), ev(K::RemoveFile, "/h/a/b/c/y"), ev(K::AddFile, "/h/b/c/y")},
       {ev(K::AddFile, "/h/b/c/y")}},
      {"what waits holds up what comes after it on the same item",
       {ev(K::AddFile, "/h/x")},
       {},
       {ev(K::RenameFile, "/h/y", "/h/x"), ev(K::AddFile, "/h/y"), ev(K::AddFile, "/h/w")},
       {ev(K::AddFile, "/h/w")}},
      {"a file move waits for its new folder; other files of its old folder go",
       {},
       {},
       {ev(K::AddFolder, "/h/b"), ev(K::MoveFile, "/h/b/x", "/h/a/x"), ev(K::AddFile, "/h/a/z")},
       {ev(K::AddFolder, "/h/b"), ev(K::AddFile, "/h/a/z")}},
      {"a failed folder creation holds up what is inside it only",
       {},
       {ev(K::AddFolder, "/h/d")},
       {ev(K::AddFolder, "/h/d"), ev(K::AddFile, "/h/d/x"), ev(K::AddFile, "/h/d/s/y"), ev(K::AddFile, "/h/e")},
       {ev(K::AddFile, "/h/e")}},
      {"a failed file holds up later changes of it, not its neighbours",
       {},
       {ev(K::AddFile, "/h/d/x")},
       {ev(K::AddFile, "/h/d/x"), ev(K::RenameFile, "/h/d/x2", "/h/d/x"), ev(K::AddFile, "/h/d/y")},
       {ev(K::AddFile, "/h/d/y")}},
      {"a failed file does not hold up a change of its folder, as one at a time",
       {},
       {ev(K::AddFile, "/h/d/x")},
       {ev(K::AddFile, "/h/d/x"), ev(K::RenameFolder, "/h/e", "/h/d")},
       {ev(K::RenameFolder, "/h/e", "/h/d")}},
  };
  for (const Case& c : cases) {
    // The trace names the case, so a failure inside the loop says which story broke.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(takenBeside(c.inFlight, c.failed, c.queued), c.taken);
  }
}

// A failure keeps holding up the same change across begin(), which starts each scan; only
// nextRound clears it.
TEST(SendOrderTest, ANewRoundTriesFailedChangesAgain) {
  SendOrder order;
  const FileEvent folder = ev(K::AddFolder, "/h/d");
  order.failed(folder);
  EXPECT_TRUE(order.anyFailed());
  order.begin();
  EXPECT_FALSE(order.mayGo(folder));
  // After nextRound, anyFailed is false and the same folder may go after the next begin().
  order.nextRound();
  EXPECT_FALSE(order.anyFailed());
  order.begin();
  EXPECT_TRUE(order.mayGo(folder));
}

}  // namespace
}  // namespace vxa
