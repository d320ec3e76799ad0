/*
 * Table-driven tests of MergeFileEvent, which folds one new file event into a queue of pending
 * events, may rewrite, reorder or drop queued events, and returns how it went. Each row starts
 * from a fresh queue, merges a single event, and checks both the returned MergeResult and the
 * whole resulting queue in order. The first table covers cancelling pairs, absorbed duplicates,
 * paths rewritten by moves and renames, and events that must never match. The second table covers
 * folder moves placed ahead of pending events inside the folder, whose paths then follow the
 * folder.
 */
#include "localfs/file_event_merge.h"

#include <gtest/gtest.h>

#include "localfs_test_support.h"

namespace vxa {
namespace {

using K = FileEventKind;
using test::ev;

// One row: the queue before the merge, the event merged, the queue expected afterwards, and the
// MergeResult value the merge must return.
struct MergeCase {
  const char* name;
  std::vector<FileEvent> queued;
  // For moves and renames the first path is the new location and the second the old one:
  // ev(K::RenameFile, "/h/b.txt", "/h/a.txt") renames a.txt to b.txt, so a later removal of
  // /h/b.txt is rewritten to remove /h/a.txt.
  FileEvent event;
  // Compared element by element in order, so a merge that keeps the right events but places them
  // differently fails the row.
  std::vector<FileEvent> expected;
  // Appended is expected only in rows where nothing queued folds with the event; Rewrite is also
  // expected in rows where the new event still ends up last, such as "publish then remove" and
  // "moved folder with nothing pending inside".
  int result;
};

// Rows where nothing may match pin down the limits of the merge: paths compare case-sensitively,
// FileNotReady events neither absorb nor are absorbed, a folder add does not absorb a publish, and
// /h/dx.txt is not inside /h/d despite the shared prefix.
TEST(MergeFileEventTest, Table) {
  // Removals reach back past moves and renames. In "a file moved and then removed", /h/a.txt was
  // moved to /h/d/a.txt and then published. Removing /h/d/a.txt drops both events and queues
  // RemoveFile /h/a.txt, the path the server still has, while /h/c.txt is untouched.
  const MergeCase cases[] = {
      {"add then publish: the add sends the current content",
       {ev(K::AddFile, "/h/a.txt")}, ev(K::PublishFile, "/h/a.txt"),
       {ev(K::AddFile, "/h/a.txt")}, MergeResult::Absorbed},
      {"add then remove cancel out",
       {ev(K::AddFile, "/h/a.txt")}, ev(K::RemoveFile, "/h/a.txt"),
       {}, MergeResult::Rewrite},
      {"folder add then a file remove of its path cancel out",
       {ev(K::AddFolder, "/h/d"), ev(K::AddFile, "/h/c.txt")}, ev(K::RemoveFile, "/h/d"),
       {ev(K::AddFile, "/h/c.txt")}, MergeResult::Rewrite},
      {"remove then add becomes a publish in place",
       {ev(K::RemoveFile, "/h/a.txt"), ev(K::AddFile, "/h/c.txt")}, ev(K::AddFile, "/h/a.txt"),
       {ev(K::PublishFile, "/h/a.txt"), ev(K::AddFile, "/h/c.txt")}, MergeResult::Rewrite},
      {"folder added, file added inside, folder removed: nothing left",
       {ev(K::AddFolder, "/h/d"), ev(K::AddFile, "/h/d/x.txt")}, ev(K::RemoveFolder, "/h/d"),
       {}, MergeResult::Rewrite},
      {"folder removal drops pending events inside, keeps a sibling sharing the prefix",
       {ev(K::AddFile, "/h/dx.txt"), ev(K::PublishFile, "/h/d/x.txt"), ev(K::AddFile, "/h/d/s/y.txt")},
       ev(K::RemoveFolder, "/h/d"),
       {ev(K::AddFile, "/h/dx.txt"), ev(K::RemoveFolder, "/h/d")}, MergeResult::Rewrite},
      {"a file moved and then removed is removed where the server has it, with its pending edits",
       {ev(K::MoveFile, "/h/d/a.txt", "/h/a.txt"), ev(K::PublishFile, "/h/d/a.txt"), ev(K::AddFile, "/h/c.txt")},
       ev(K::RemoveFile, "/h/d/a.txt"),
       {ev(K::RemoveFile, "/h/a.txt"), ev(K::AddFile, "/h/c.txt")}, MergeResult::Rewrite},
      {"a file renamed and then removed likewise",
       {ev(K::RenameFile, "/h/b.txt", "/h/a.txt")}, ev(K::RemoveFile, "/h/b.txt"),
       {ev(K::RemoveFile, "/h/a.txt")}, MergeResult::Rewrite},
      {"a folder renamed and then removed is removed under its old name",
       {ev(K::RenameFolder, "/h/e", "/h/d"), ev(K::PublishFile, "/h/e/x.txt")}, ev(K::RemoveFolder, "/h/e"),
       {ev(K::RemoveFolder, "/h/d")}, MergeResult::Rewrite},
      {"folder removal then re-creation cancel out",
       {ev(K::RemoveFolder, "/h/d")}, ev(K::AddFolder, "/h/d"),
       {}, MergeResult::Rewrite},
      {"publish inside a folder that is renamed follows it, after the rename",
       {ev(K::PublishFile, "/h/d/x.txt")}, ev(K::RenameFolder, "/h/e", "/h/d"),
       {ev(K::RenameFolder, "/h/e", "/h/d"), ev(K::PublishFile, "/h/e/x.txt")}, MergeResult::Rewrite},
      {"a folder still to be created is created under its new name",
       {ev(K::AddFolder, "/h/d")}, ev(K::RenameFolder, "/h/e", "/h/d"),
       {ev(K::AddFolder, "/h/e")}, MergeResult::Rewrite},
      {"moved folder: the pending creation of the target parent goes first",
       {ev(K::PublishFile, "/h/d/x.txt"), ev(K::AddFolder, "/h/p")}, ev(K::MoveFolder, "/h/p/d", "/h/d"),
       {ev(K::AddFolder, "/h/p"), ev(K::MoveFolder, "/h/p/d", "/h/d"), ev(K::PublishFile, "/h/p/d/x.txt")},
       MergeResult::Rewrite},
      {"moved folder: a parent created earlier stays where it is, before what was added inside it",
       {ev(K::AddFolder, "/h/p"), ev(K::AddFile, "/h/p/f.txt"), ev(K::PublishFile, "/h/d/x.txt")},
       ev(K::MoveFolder, "/h/p/d", "/h/d"),
       {ev(K::AddFolder, "/h/p"), ev(K::AddFile, "/h/p/f.txt"), ev(K::MoveFolder, "/h/p/d", "/h/d"),
        ev(K::PublishFile, "/h/p/d/x.txt")},
       MergeResult::Rewrite},
      {"a folder still to be created, moved into a parent still to be created: the parent first",
       {ev(K::AddFolder, "/h/d"), ev(K::AddFolder, "/h/p")}, ev(K::MoveFolder, "/h/p/d", "/h/d"),
       {ev(K::AddFolder, "/h/p"), ev(K::AddFolder, "/h/p/d")}, MergeResult::Rewrite},
      {"moved folder with nothing pending inside goes to the end",
       {ev(K::AddFile, "/h/c.txt")}, ev(K::MoveFolder, "/h/p/d", "/h/d"),
       {ev(K::AddFile, "/h/c.txt"), ev(K::MoveFolder, "/h/p/d", "/h/d")}, MergeResult::Rewrite},
      {"added file renamed before it was sent: added under the new name, at the end",
       {ev(K::AddFile, "/h/a.txt"), ev(K::PublishFile, "/h/c.txt")}, ev(K::RenameFile, "/h/b.txt", "/h/a.txt"),
       {ev(K::PublishFile, "/h/c.txt"), ev(K::AddFile, "/h/b.txt")}, MergeResult::Rewrite},
      {"added file moved before it was sent",
       {ev(K::AddFile, "/h/a.txt")}, ev(K::MoveFile, "/h/d/a.txt", "/h/a.txt"),
       {ev(K::AddFile, "/h/d/a.txt")}, MergeResult::Rewrite},
      {"a folder add whose path a file move leaves takes the new path",
       {ev(K::AddFolder, "/h/q")}, ev(K::MoveFile, "/h/p/q", "/h/q"),
       {ev(K::AddFolder, "/h/p/q")}, MergeResult::Rewrite},
      {"two publishes of one path: one remains",
       {ev(K::PublishFile, "/h/a.txt")}, ev(K::PublishFile, "/h/a.txt"),
       {ev(K::PublishFile, "/h/a.txt")}, MergeResult::Absorbed},
      {"publish then remove: the remove replaces it at the end",
       {ev(K::PublishFile, "/h/a.txt"), ev(K::AddFile, "/h/c.txt")}, ev(K::RemoveFile, "/h/a.txt"),
       {ev(K::AddFile, "/h/c.txt"), ev(K::RemoveFile, "/h/a.txt")}, MergeResult::Rewrite},
      {"publish then move: the move first, the publish follows the file",
       {ev(K::PublishFile, "/h/a.txt")}, ev(K::MoveFile, "/h/d/a.txt", "/h/a.txt"),
       {ev(K::MoveFile, "/h/d/a.txt", "/h/a.txt"), ev(K::PublishFile, "/h/d/a.txt")}, MergeResult::Rewrite},
      {"publish then rename: the rename first, the publish follows the file",
       {ev(K::PublishFile, "/h/a.txt")}, ev(K::RenameFile, "/h/b.txt", "/h/a.txt"),
       {ev(K::RenameFile, "/h/b.txt", "/h/a.txt"), ev(K::PublishFile, "/h/b.txt")}, MergeResult::Rewrite},
      {"a folder add does not absorb a publish",
       {ev(K::AddFolder, "/h/d")}, ev(K::PublishFile, "/h/d"),
       {ev(K::AddFolder, "/h/d"), ev(K::PublishFile, "/h/d")}, MergeResult::Appended},
      {"a queued rename takes in nothing but the removal of what it renamed",
       {ev(K::RenameFile, "/h/b.txt", "/h/a.txt")}, ev(K::PublishFile, "/h/b.txt"),
       {ev(K::RenameFile, "/h/b.txt", "/h/a.txt"), ev(K::PublishFile, "/h/b.txt")}, MergeResult::Appended},
      {"not-ready events never match",
       {ev(K::FileNotReady, "/h/n.txt")}, ev(K::AddFile, "/h/n.txt"),
       {ev(K::FileNotReady, "/h/n.txt"), ev(K::AddFile, "/h/n.txt")}, MergeResult::Appended},
      {"an add is not absorbed by a not-ready event",
       {ev(K::AddFile, "/h/n.txt")}, ev(K::FileNotReady, "/h/n.txt"),
       {ev(K::AddFile, "/h/n.txt"), ev(K::FileNotReady, "/h/n.txt")}, MergeResult::Appended},
      {"paths differing in case never match",
       {ev(K::AddFile, "/h/A.txt")}, ev(K::RemoveFile, "/h/a.txt"),
       {ev(K::AddFile, "/h/A.txt"), ev(K::RemoveFile, "/h/a.txt")}, MergeResult::Appended},
      {"nothing to fold: appended", {}, ev(K::AddFile, "/h/n.txt"),
       {ev(K::AddFile, "/h/n.txt")}, MergeResult::Appended},
  };
  // Each row builds its own queue, so no row sees what an earlier row left behind.
  for (const auto& c : cases) {
    // Tags any failure below with the row's name, since every row runs through the same two
    // checks.
    SCOPED_TRACE(c.name);
    // The rows are written as vectors, and the merge works on a FileEventList built from them.
    FileEventList queue(c.queued.begin(), c.queued.end());
    // Both checks use EXPECT, so a row with a wrong result still reports whether the queue itself
    // came out right.
    EXPECT_EQ(MergeFileEvent(queue, c.event), c.result);
    // Copied back into a vector so the whole queue compares against the row's expected events in
    // one check.
    EXPECT_EQ(std::vector<FileEvent>(queue.begin(), queue.end()), c.expected);
  }
}

// The sender finds an item by the path it had when last in step with the
// server: the second path of a move. A folder move sent before a pending
// move or rename of something inside the folder changes that path, so the
// second paths of the events after the inserted move follow the folder.
TEST(MergeFileEventTest, FolderMoveCarriesTheSecondPathsOfTheEventsAfterIt) {
  // In these rows the folder move lands just before the first queued event whose first path lies
  // inside the folder. Events ahead of it keep their paths, and events from there on have any path
  // inside the folder carried along. For example, RenameFile /h/a/x to /h/a/y, merged with
  // RenameFolder /h/a to /h/b, becomes the folder rename followed by RenameFile /h/b/x to /h/b/y.
  // If nothing inside is pending, the move goes last and nothing changes.
  const MergeCase cases[] = {
      {"a file renamed inside a folder that is then renamed",
       {ev(K::RenameFile, "/h/a/y", "/h/a/x")}, ev(K::RenameFolder, "/h/b", "/h/a"),
       {ev(K::RenameFolder, "/h/b", "/h/a"), ev(K::RenameFile, "/h/b/y", "/h/b/x")}, MergeResult::Rewrite},
      {"a file moved out of the folder after something inside it: the move out starts from the new place",
       {ev(K::PublishFile, "/h/a/z"), ev(K::MoveFile, "/h/c/x", "/h/a/x")}, ev(K::RenameFolder, "/h/b", "/h/a"),
       {ev(K::RenameFolder, "/h/b", "/h/a"), ev(K::PublishFile, "/h/b/z"), ev(K::MoveFile, "/h/c/x", "/h/b/x")},
       MergeResult::Rewrite},
      {"a file moved out before anything else inside is sent first, from the old place",
       {ev(K::MoveFile, "/h/c/x", "/h/a/x"), ev(K::PublishFile, "/h/a/z")}, ev(K::RenameFolder, "/h/b", "/h/a"),
       {ev(K::MoveFile, "/h/c/x", "/h/a/x"), ev(K::RenameFolder, "/h/b", "/h/a"), ev(K::PublishFile, "/h/b/z")},
       MergeResult::Rewrite},
      {"nothing pending inside: the move goes last and nothing before it changes",
       {ev(K::MoveFile, "/h/c/x", "/h/a/x")}, ev(K::RenameFolder, "/h/b", "/h/a"),
       {ev(K::MoveFile, "/h/c/x", "/h/a/x"), ev(K::RenameFolder, "/h/b", "/h/a")}, MergeResult::Rewrite},
      {"a folder sharing the prefix is not inside",
       {ev(K::PublishFile, "/h/a/z"), ev(K::RenameFile, "/h/ab/y", "/h/ab/x")}, ev(K::RenameFolder, "/h/b", "/h/a"),
       {ev(K::RenameFolder, "/h/b", "/h/a"), ev(K::PublishFile, "/h/b/z"), ev(K::RenameFile, "/h/ab/y", "/h/ab/x")},
       MergeResult::Rewrite},
      {"deeper levels and folder renames inside follow a folder move",
       {ev(K::RenameFile, "/h/a/s/y", "/h/a/s/x"), ev(K::RenameFolder, "/h/a/t", "/h/a/s")},
       ev(K::MoveFolder, "/h/p/a", "/h/a"),
       {ev(K::MoveFolder, "/h/p/a", "/h/a"), ev(K::RenameFile, "/h/p/a/s/y", "/h/p/a/s/x"),
        ev(K::RenameFolder, "/h/p/a/t", "/h/p/a/s")},
       MergeResult::Rewrite},
      {"a folder moved and renamed at once",
       {ev(K::MoveFile, "/h/a/y", "/h/a/s/y")}, ev(K::MoveFolder, "/h/p/b", "/h/a"),
       {ev(K::MoveFolder, "/h/p/b", "/h/a"), ev(K::MoveFile, "/h/p/b/y", "/h/p/b/s/y")}, MergeResult::Rewrite},
  };
  // The same per-row checks as the first table, each on a fresh queue.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileEventList queue(c.queued.begin(), c.queued.end());
    // Rewrite is expected in every row here, including the row where the move simply goes last.
    EXPECT_EQ(MergeFileEvent(queue, c.event), c.result);
    // Both paths of each event are compared, because a path left under the folder's old name makes
    // the row fail.
    EXPECT_EQ(std::vector<FileEvent>(queue.begin(), queue.end()), c.expected);
  }
}

}  // namespace
}  // namespace vxa
