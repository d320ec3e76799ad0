#include "localfs/file_event_merge.h"

#include <gtest/gtest.h>

#include <map>

#include "localfs_test_support.h"

namespace vxa {
namespace {

using K = FileEventKind;
using test::ev;
using Tree = std::map<std::string, FID>;

struct MergeCase {
  const char* name;
  std::vector<FileEvent> queued;
  FileEvent event;
  std::vector<FileEvent> expected;
  int result;
  Tree treeAfter;  // LocalTree afterwards (FID 0 entries left out)
};

// Every case starts from this LocalTree.
const Tree kTree{{"/h/a.txt", 5}, {"/h/d", 6}, {"/h/d/x.txt", 7}, {"/h/c.txt", 8}};

Tree knownPaths(const LocalTree& tree) {
  Tree out;
  for (const auto& [path, fid] : tree.forward())
    if (fid != 0) out[path] = fid;
  return out;
}

TEST(MergeFileEventTest, Table) {
  const MergeCase cases[] = {
      {"add then publish: the add sends the current content",
       {ev(K::AddFile, "/h/a.txt")}, ev(K::PublishFile, "/h/a.txt"),
       {ev(K::AddFile, "/h/a.txt")}, MergeResult::Absorbed, kTree},
      {"add then remove cancel out and forget the FID",
       {ev(K::AddFile, "/h/a.txt")}, ev(K::RemoveFile, "/h/a.txt"),
       {}, MergeResult::Rewrite, {{"/h/d", 6}, {"/h/d/x.txt", 7}, {"/h/c.txt", 8}}},
      {"folder add then a file remove of its path cancel out with the subtree",
       {ev(K::AddFolder, "/h/d"), ev(K::AddFile, "/h/c.txt")}, ev(K::RemoveFile, "/h/d"),
       {ev(K::AddFile, "/h/c.txt")}, MergeResult::Rewrite, {{"/h/a.txt", 5}, {"/h/c.txt", 8}}},
      {"remove then add becomes a publish in place",
       {ev(K::RemoveFile, "/h/a.txt"), ev(K::AddFile, "/h/c.txt")}, ev(K::AddFile, "/h/a.txt"),
       {ev(K::PublishFile, "/h/a.txt"), ev(K::AddFile, "/h/c.txt")}, MergeResult::Rewrite, kTree},
      {"folder added, file added inside, folder removed: nothing left",
       {ev(K::AddFolder, "/h/d"), ev(K::AddFile, "/h/d/x.txt")}, ev(K::RemoveFolder, "/h/d"),
       {}, MergeResult::Rewrite, kTree},
      {"folder removal drops pending events inside, keeps a sibling sharing the prefix",
       {ev(K::AddFile, "/h/dx.txt"), ev(K::PublishFile, "/h/d/x.txt"), ev(K::AddFile, "/h/d/s/y.txt")},
       ev(K::RemoveFolder, "/h/d"),
       {ev(K::AddFile, "/h/dx.txt"), ev(K::RemoveFolder, "/h/d")}, MergeResult::Rewrite, kTree},
      {"folder removal then re-creation cancel out",
       {ev(K::RemoveFolder, "/h/d")}, ev(K::AddFolder, "/h/d"),
       {}, MergeResult::Rewrite, kTree},
      {"publish inside a folder that is renamed follows it, after the rename",
       {ev(K::PublishFile, "/h/d/x.txt")}, ev(K::RenameFolder, "/h/e", "/h/d"),
       {ev(K::RenameFolder, "/h/e", "/h/d"), ev(K::PublishFile, "/h/e/x.txt")}, MergeResult::Rewrite,
       {{"/h/a.txt", 5}, {"/h/e", 6}, {"/h/e/x.txt", 7}, {"/h/c.txt", 8}}},
      {"a folder still to be created is created under its new name",
       {ev(K::AddFolder, "/h/d")}, ev(K::RenameFolder, "/h/e", "/h/d"),
       {ev(K::AddFolder, "/h/e")}, MergeResult::Rewrite,
       {{"/h/a.txt", 5}, {"/h/e", 6}, {"/h/e/x.txt", 7}, {"/h/c.txt", 8}}},
      {"moved folder: the pending creation of the target parent goes first",
       {ev(K::PublishFile, "/h/d/x.txt"), ev(K::AddFolder, "/h/p")}, ev(K::MoveFolder, "/h/p/d", "/h/d"),
       {ev(K::AddFolder, "/h/p"), ev(K::MoveFolder, "/h/p/d", "/h/d"), ev(K::PublishFile, "/h/p/d/x.txt")},
       MergeResult::Rewrite, {{"/h/a.txt", 5}, {"/h/p/d", 6}, {"/h/p/d/x.txt", 7}, {"/h/c.txt", 8}}},
      {"moved folder with nothing pending inside goes to the end",
       {ev(K::AddFile, "/h/c.txt")}, ev(K::MoveFolder, "/h/p/d", "/h/d"),
       {ev(K::AddFile, "/h/c.txt"), ev(K::MoveFolder, "/h/p/d", "/h/d")}, MergeResult::Rewrite,
       {{"/h/a.txt", 5}, {"/h/p/d", 6}, {"/h/p/d/x.txt", 7}, {"/h/c.txt", 8}}},
      {"added file renamed before it was sent: added under the new name, at the end",
       {ev(K::AddFile, "/h/a.txt"), ev(K::PublishFile, "/h/c.txt")}, ev(K::RenameFile, "/h/b.txt", "/h/a.txt"),
       {ev(K::PublishFile, "/h/c.txt"), ev(K::AddFile, "/h/b.txt")}, MergeResult::Rewrite, kTree},
      {"added file moved before it was sent",
       {ev(K::AddFile, "/h/a.txt")}, ev(K::MoveFile, "/h/d/a.txt", "/h/a.txt"),
       {ev(K::AddFile, "/h/d/a.txt")}, MergeResult::Rewrite, kTree},
      {"a folder add whose path a file move leaves takes the new path",
       {ev(K::AddFolder, "/h/q")}, ev(K::MoveFile, "/h/p/q", "/h/q"),
       {ev(K::AddFolder, "/h/p/q")}, MergeResult::Rewrite, kTree},
      {"two publishes of one path: one remains",
       {ev(K::PublishFile, "/h/a.txt")}, ev(K::PublishFile, "/h/a.txt"),
       {ev(K::PublishFile, "/h/a.txt")}, MergeResult::Absorbed, kTree},
      {"publish then remove: the remove replaces it at the end",
       {ev(K::PublishFile, "/h/a.txt"), ev(K::AddFile, "/h/c.txt")}, ev(K::RemoveFile, "/h/a.txt"),
       {ev(K::AddFile, "/h/c.txt"), ev(K::RemoveFile, "/h/a.txt")}, MergeResult::Rewrite, kTree},
      {"publish then move: the move first, the publish follows the file",
       {ev(K::PublishFile, "/h/a.txt")}, ev(K::MoveFile, "/h/d/a.txt", "/h/a.txt"),
       {ev(K::MoveFile, "/h/d/a.txt", "/h/a.txt"), ev(K::PublishFile, "/h/d/a.txt")}, MergeResult::Rewrite,
       kTree},
      {"publish then rename: the rename first, the publish follows the file",
       {ev(K::PublishFile, "/h/a.txt")}, ev(K::RenameFile, "/h/b.txt", "/h/a.txt"),
       {ev(K::RenameFile, "/h/b.txt", "/h/a.txt"), ev(K::PublishFile, "/h/b.txt")}, MergeResult::Rewrite,
       kTree},
      {"a folder add does not absorb a publish",
       {ev(K::AddFolder, "/h/d")}, ev(K::PublishFile, "/h/d"),
       {ev(K::AddFolder, "/h/d"), ev(K::PublishFile, "/h/d")}, MergeResult::Appended, kTree},
      {"queued renames never match",
       {ev(K::RenameFile, "/h/b.txt", "/h/a.txt")}, ev(K::RemoveFile, "/h/b.txt"),
       {ev(K::RenameFile, "/h/b.txt", "/h/a.txt"), ev(K::RemoveFile, "/h/b.txt")}, MergeResult::Appended,
       kTree},
      {"not-ready events never match",
       {ev(K::FileNotReady, "/h/n.txt")}, ev(K::AddFile, "/h/n.txt"),
       {ev(K::FileNotReady, "/h/n.txt"), ev(K::AddFile, "/h/n.txt")}, MergeResult::Appended, kTree},
      {"an add is not absorbed by a not-ready event",
       {ev(K::AddFile, "/h/n.txt")}, ev(K::FileNotReady, "/h/n.txt"),
       {ev(K::AddFile, "/h/n.txt"), ev(K::FileNotReady, "/h/n.txt")}, MergeResult::Appended, kTree},
      {"paths differing in case never match",
       {ev(K::AddFile, "/h/A.txt")}, ev(K::RemoveFile, "/h/a.txt"),
       {ev(K::AddFile, "/h/A.txt"), ev(K::RemoveFile, "/h/a.txt")}, MergeResult::Appended, kTree},
      {"nothing to fold: appended", {}, ev(K::AddFile, "/h/n.txt"),
       {ev(K::AddFile, "/h/n.txt")}, MergeResult::Appended, kTree},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalTree tree;
    for (const auto& [path, fid] : kTree) {
      tree.FidOf(path) = fid;
      tree.FidOf(path);
    }
    FileEventList queue(c.queued.begin(), c.queued.end());
    EXPECT_EQ(MergeFileEvent(queue, c.event, tree), c.result);
    EXPECT_EQ(std::vector<FileEvent>(queue.begin(), queue.end()), c.expected);
    EXPECT_EQ(knownPaths(tree), c.treeAfter);
  }
}

}  // namespace
}  // namespace vxa
