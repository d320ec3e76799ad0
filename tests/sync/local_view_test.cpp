// The server pass's view of where the journal's items are locally: the
// journal as it was when the view was made, with the queued moves, renames
// and removals applied, and the changes the pass follows. It reads the
// journal itself until something differs, so these tests change the journal
// behind the view's back and check that the view still shows it as it was.
#include "sync/local_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "journal/sync_journal.h"
#include "support/test_files.h"

namespace vxa {
namespace {

using test::TempDir;
using K = FileEventKind;

const std::string kHome = "/home/u/Nimbrel";

JournalEntry file(const std::string& name, int32_t fid) {
  return JournalEntry{kHome + "/" + name, fid, false, FileIdentity{10, 1700000000123456789LL, 4242, 17}, 1};
}
JournalEntry folder(const std::string& name, int32_t fid) {
  return JournalEntry{kHome + "/" + name, fid, true, FileIdentity{0, 0, 77, 0}, 0};
}

class LocalViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(journal.open(dir / "journal.sqlite3", kHome, err)) << err;
    for (const auto& e : {folder("d", 1), file("d/a.txt", 2), file("b.txt", 3), file("c.txt", 4)})
      ASSERT_TRUE(journal.put(e));
  }
  // Where fid is in view, or "" when the view has no item of it.
  static std::string placeOf(const LocalView& view, int32_t fid) {
    const auto e = view.ofFid(fid);
    return e ? e->path : "";
  }
  TempDir dir;
  SyncJournal journal;
};

// The view shows the journal as it was when it was made, whatever the
// journal's next change is, and whether the view had queued moves (its own
// copy from the start) or not (it reads the journal until that change).
TEST_F(LocalViewTest, JournalChangesAfterTheViewWasMadeDoNotShow) {
  struct Change {
    const char* what;
    std::function<void(SyncJournal&)> apply;
  };
  const std::vector<Change> changes{
      {"put", [](SyncJournal& j) { j.put(file("b.txt", 30)); }},
      {"erase", [](SyncJournal& j) { j.erase(kHome + "/d"); }},
      {"eraseFid", [](SyncJournal& j) { j.eraseFid(3); }},
      {"move", [](SyncJournal& j) { j.move(kHome + "/d", kHome + "/e"); }},
      {"clear", [](SyncJournal& j) { j.clear(); }},
  };
  const std::vector<std::vector<FileEvent>> queues{
      {}, {{kHome + "/c2.txt", kHome + "/c.txt", K::RenameFile}}, {{kHome + "/new.txt", "", K::AddFile}}};
  for (const auto& queued : queues) {
    const std::string renamedC = queued.empty() || queued[0].kind != K::RenameFile ? "c.txt" : "c2.txt";
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.what) + ", queued events: " + std::to_string(queued.size()));
      SyncJournal& j = journal;
      TempDir fresh;
      SyncJournal own;
      std::string err;
      ASSERT_TRUE(own.open(fresh / "journal.sqlite3", kHome, err)) << err;
      for (const auto& e : j.entries()) ASSERT_TRUE(own.put(e));
      LocalView view(own, queued);
      change.apply(own);
      EXPECT_EQ(placeOf(view, 1), kHome + "/d");
      EXPECT_EQ(placeOf(view, 2), kHome + "/d/a.txt");
      EXPECT_EQ(placeOf(view, 3), kHome + "/b.txt");
      EXPECT_EQ(placeOf(view, 4), kHome + "/" + renamedC);
      EXPECT_EQ(placeOf(view, 30), "");
      ASSERT_TRUE(view.atPath(kHome + "/b.txt"));
      EXPECT_EQ(view.atPath(kHome + "/b.txt")->fid, 3);
      EXPECT_FALSE(view.atPath(kHome + "/e"));
    }
  }
}

// What the pass follows shows in the view and never in the journal, and
// the journal's later changes still do not show in the view.
TEST_F(LocalViewTest, FollowsThePassesChangesAndLeavesTheJournalAlone) {
  LocalView view(journal, {});
  EXPECT_EQ(placeOf(view, 4), kHome + "/c.txt");  // read through the journal
  view.record(file("n.txt", 9));
  view.forget(3);
  view.moved(kHome + "/d", kHome + "/e");
  journal.put(file("late.txt", 10));
  EXPECT_EQ(placeOf(view, 9), kHome + "/n.txt");
  EXPECT_EQ(placeOf(view, 3), "");
  EXPECT_EQ(placeOf(view, 1), kHome + "/e");
  EXPECT_EQ(placeOf(view, 2), kHome + "/e/a.txt");
  EXPECT_EQ(placeOf(view, 10), "");
  EXPECT_EQ(journal.byFid(3)->path, kHome + "/b.txt");
  EXPECT_EQ(journal.byFid(2)->path, kHome + "/d/a.txt");
  EXPECT_FALSE(journal.byFid(9));
}

// Queued removals take the items beneath them out of the view and say so;
// a view that is gone leaves no hook behind in the journal.
TEST_F(LocalViewTest, QueuedRemovalsAndAViewThatIsGone) {
  {
    LocalView view(journal, {{kHome + "/d", "", K::RemoveFolder}});
    EXPECT_EQ(placeOf(view, 2), "");
    EXPECT_TRUE(view.removedLocally(1));
    EXPECT_TRUE(view.removedLocally(2));
    EXPECT_FALSE(view.removedLocally(3));
  }
  { LocalView idle(journal, {}); }
  EXPECT_TRUE(journal.put(file("after.txt", 11)));  // would call into a view that is gone
  EXPECT_EQ(journal.byFid(11)->path, kHome + "/after.txt");
}

}  // namespace
}  // namespace vxa
