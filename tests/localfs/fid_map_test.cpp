#include "localfs/fid_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vxa {
namespace {

using Forward = std::map<std::string, FID>;
using Reverse = std::map<FID, std::string>;

// The reverse map without FID 0, which every first FidOf of a path leaves
// behind (the lag that the map keeps on purpose).
Reverse knownFids(const LocalTree& tree) {
  Reverse out = tree.reverse();
  out.erase(0);
  return out;
}

// Stores fid for path and lets the reverse map catch up, as callers do when
// they need PathOf to find it at once.
void record(LocalTree& tree, const std::string& path, FID fid) {
  tree.FidOf(path) = fid;
  tree.FidOf(path);
}

// A folder /h/a with a file, a subfolder's file, and a sibling file whose
// name starts like the folder.
void recordFolderA(LocalTree& tree) {
  record(tree, "/h/a", 1);
  record(tree, "/h/a/x.txt", 2);
  record(tree, "/h/a/s/y.txt", 3);
  record(tree, "/h/ab.txt", 4);
}

TEST(LocalTreeTest, FidOfUnknownPathRecordsZeroInBothMaps) {
  LocalTree tree;
  EXPECT_EQ(tree.FidOf("/h/new.txt"), 0);
  EXPECT_EQ(tree.forward(), (Forward{{"/h/new.txt", 0}}));
  EXPECT_EQ(tree.reverse(), (Reverse{{0, "/h/new.txt"}}));
}

TEST(LocalTreeTest, ReverseMapLagsUntilTheNextFidOf) {
  LocalTree tree;
  tree.FidOf("/h/p.txt") = 7;
  // The store changed the forward map only: 7 is unknown to the reverse map,
  // so PathOf records the empty path for it.
  EXPECT_EQ(tree.PathOf(7), "");
  EXPECT_EQ(tree.forward().at(""), 7);
  EXPECT_EQ(tree.reverse().at(7), "");
  EXPECT_EQ(tree.FidOf("/h/p.txt"), 7);
  EXPECT_EQ(tree.PathOf(7), "/h/p.txt");
  EXPECT_EQ(tree.FindByFid(7)->first, "/h/p.txt");
}

TEST(LocalTreeTest, FindByFidOfUnknownFidIsEnd) {
  LocalTree tree;
  record(tree, "/h/a.txt", 3);
  EXPECT_EQ(tree.FindByFid(4), tree.end());
}

TEST(LocalTreeTest, RenamePathCarriesTheSubtreeAndLeavesSiblings) {
  LocalTree tree;
  recordFolderA(tree);
  record(tree, "/h/a b", 5);  // sorts between /h/a and /h/a/x.txt
  tree.RenamePath("/h/a", "/h/z");
  EXPECT_EQ(tree.forward(), (Forward{{"/h/z", 1},
                                     {"/h/z/x.txt", 2},
                                     {"/h/z/s/y.txt", 3},
                                     {"/h/ab.txt", 4},
                                     {"/h/a b", 5}}));
  EXPECT_EQ(tree.PathOf(1), "/h/z");
  EXPECT_EQ(tree.PathOf(3), "/h/z/s/y.txt");
  EXPECT_EQ(tree.PathOf(4), "/h/ab.txt");
}

TEST(LocalTreeTest, RenamePathReturnsThePositionAfterTheOldPath) {
  LocalTree tree;
  record(tree, "/h/a.txt", 1);
  record(tree, "/h/b.txt", 2);
  record(tree, "/h/c.txt", 3);
  auto next = tree.RenamePath("/h/b.txt", "/h/z.txt");
  ASSERT_NE(next, tree.end());
  EXPECT_EQ(next->first, "/h/c.txt");
  // Renaming an absent path gives the new path FID 0.
  tree.RenamePath("/h/none.txt", "/h/n.txt");
  EXPECT_EQ(tree.forward().at("/h/n.txt"), 0);
  // Renaming onto itself changes nothing.
  tree.RenamePath("/h/a.txt", "/h/a.txt");
  EXPECT_EQ(tree.forward().at("/h/a.txt"), 1);
}

TEST(LocalTreeTest, ErasePathRemovesTheSubtreeButNotNamesSharingAPrefix) {
  LocalTree tree;
  recordFolderA(tree);
  tree.ErasePath("/h/a");
  EXPECT_EQ(tree.forward(), (Forward{{"/h/ab.txt", 4}}));
  EXPECT_EQ(knownFids(tree), (Reverse{{4, "/h/ab.txt"}}));
}

TEST(LocalTreeTest, SubtreesAreMatchedAtTheStartOnly) {
  // A path that holds the folder's text further in is not beneath it.
  LocalTree tree;
  record(tree, "/h", 1);
  record(tree, "/x/h/f.txt", 2);
  record(tree, "/h/f.txt", 3);
  tree.RenamePath("/h", "/k");
  EXPECT_EQ(tree.forward(), (Forward{{"/k", 1}, {"/x/h/f.txt", 2}, {"/k/f.txt", 3}}));
  tree.ErasePath("/k");
  EXPECT_EQ(tree.forward(), (Forward{{"/x/h/f.txt", 2}}));
}

TEST(LocalTreeTest, PathsDifferingInCaseAreDifferentEntries) {
  LocalTree tree;
  record(tree, "/H/a.txt", 1);
  record(tree, "/h/a.txt", 2);
  EXPECT_EQ(tree.FidOf("/H/a.txt"), 1);
  EXPECT_EQ(tree.FidOf("/h/a.txt"), 2);
  tree.ErasePath("/h/a.txt");
  EXPECT_EQ(tree.forward(), (Forward{{"/H/a.txt", 1}}));
}

TEST(LocalTreeTest, EraseFidEraseAtAndChangeFid) {
  LocalTree tree;
  record(tree, "/h/a.txt", 1);
  record(tree, "/h/b.txt", 2);
  record(tree, "/h/c.txt", 3);

  tree.EraseFid(1);
  EXPECT_EQ(tree.forward(), (Forward{{"/h/b.txt", 2}, {"/h/c.txt", 3}}));
  EXPECT_EQ(knownFids(tree), (Reverse{{2, "/h/b.txt"}, {3, "/h/c.txt"}}));

  auto next = tree.EraseAt(tree.FindByFid(2));
  EXPECT_EQ(next->first, "/h/c.txt");
  EXPECT_EQ(knownFids(tree), (Reverse{{3, "/h/c.txt"}}));

  tree.ChangeFid(3, 9);
  EXPECT_EQ(tree.forward(), (Forward{{"/h/c.txt", 9}}));
  EXPECT_EQ(knownFids(tree), (Reverse{{9, "/h/c.txt"}}));
  tree.ChangeFid(9, 9);
  EXPECT_EQ(tree.PathOf(9), "/h/c.txt");
}

TEST(LocalTreeTest, OperationsDispatchThroughTheBase) {
  // Callers that hold a FidMap reference still get subtree behaviour.
  LocalTree tree;
  FidMap& base = tree;
  record(tree, "/h/d", 1);
  record(tree, "/h/d/x.txt", 2);
  base.RenamePath("/h/d", "/h/e");
  EXPECT_EQ(tree.forward().count("/h/e/x.txt"), 1u);
  base.ErasePath("/h/e");
  EXPECT_TRUE(tree.forward().empty());
}

}  // namespace
}  // namespace vxa
