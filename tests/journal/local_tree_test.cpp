// The local tree: the two-way map between paths and FIDs whose erase and
// rename act on whole subtrees, byte for byte.
#include "journal/local_tree.h"

#include <gtest/gtest.h>

#include <memory>

namespace vxa {
namespace {

JournalEntry item(const std::string& path, int32_t fid) { return JournalEntry{path, fid, false, {}, 0}; }

std::vector<std::string> paths(const LocalTree& t) {
  std::vector<std::string> out;
  for (const JournalEntry& e : t.entries()) out.push_back(e.path);
  return out;
}

TEST(LocalTreeTest, RenameAndEraseActOnSubtreesOnly) {
  LocalTree t;
  for (const auto& e : {item("/h/a", 1), item("/h/a/x.txt", 2), item("/h/a/s/y.txt", 3), item("/h/ab.txt", 4),
                        item("/h/a b", 5), item("/H/a/x.txt", 6)})
    t.put(e);
  t.rename("/h/a", "/h/z");
  EXPECT_EQ(paths(t), (std::vector<std::string>{"/H/a/x.txt", "/h/a b", "/h/ab.txt", "/h/z", "/h/z/s/y.txt",
                                                "/h/z/x.txt"}));
  EXPECT_EQ(t.findFid(3)->path, "/h/z/s/y.txt");
  EXPECT_EQ(t.find("/h/z/x.txt")->fid, 2);
  t.erase("/h/z");
  EXPECT_EQ(paths(t), (std::vector<std::string>{"/H/a/x.txt", "/h/a b", "/h/ab.txt"}));
  EXPECT_EQ(t.findFid(1), std::nullopt);
  EXPECT_EQ(t.findFid(6)->path, "/H/a/x.txt");  // another letter case is another path
}

TEST(LocalTreeTest, PutReplacesBothWays) {
  LocalTree t;
  t.put(item("/h/a", 1));
  t.put(item("/h/b", 1));
  EXPECT_EQ(t.find("/h/a"), std::nullopt);
  t.put(item("/h/b", 2));
  EXPECT_EQ(t.findFid(1), std::nullopt);
  EXPECT_EQ(t.size(), 1u);
  t.eraseFid(2);
  EXPECT_EQ(t.size(), 0u);
}

TEST(LocalTreeTest, ARenameOntoTakenPathsReplacesThem) {
  LocalTree t;
  t.put(item("/h/a/x", 1));
  t.put(item("/h/b/x", 2));
  t.rename("/h/a", "/h/b");
  EXPECT_EQ(t.find("/h/b/x")->fid, 1);
  EXPECT_EQ(t.findFid(2), std::nullopt);
  EXPECT_EQ(t.size(), 1u);
}

// The FID index of a copy finds the copy's own entries: changing or
// destroying either tree leaves the other intact.
TEST(LocalTreeTest, CopiesAreIndependent) {
  auto original = std::make_unique<LocalTree>();
  original->put(item("/h/a", 1));
  original->put(item("/h/a/x.txt", 2));
  LocalTree copy(*original);
  LocalTree assigned;
  assigned.put(item("/h/other", 9));
  assigned = *original;
  original->rename("/h/a", "/h/b");
  original->put(item("/h/b/x.txt", 3));
  original.reset();
  for (const LocalTree* t : {&copy, &assigned}) {
    EXPECT_EQ(paths(*t), (std::vector<std::string>{"/h/a", "/h/a/x.txt"}));
    ASSERT_NE(t->findFid(2), std::nullopt);
    EXPECT_EQ(t->findFid(2), t->find("/h/a/x.txt"));
    EXPECT_EQ(t->findFid(1), t->find("/h/a"));
    EXPECT_EQ(t->findFid(9), std::nullopt);
  }
  // A moved-from tree's entries live on in the tree they moved to.
  LocalTree moved(std::move(copy));
  EXPECT_EQ(moved.findFid(2), moved.find("/h/a/x.txt"));
  moved.eraseFid(1);
  EXPECT_EQ(paths(moved), (std::vector<std::string>{"/h/a/x.txt"}));
}

}  // namespace
}  // namespace vxa
