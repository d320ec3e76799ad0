// The local tree: the two-way map between paths and FIDs whose erase and
// rename act on whole subtrees, byte for byte.
#include "journal/local_tree.h"

#include <gtest/gtest.h>

namespace vxa {
namespace {

JournalEntry item(const std::string& path, int32_t fid) { return JournalEntry{path, fid, false, {}, 0}; }

std::vector<std::string> paths(const LocalTree& t) {
  std::vector<std::string> out;
  for (const auto& [p, e] : t.entries()) out.push_back(p);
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
  EXPECT_EQ(t.findFid(1), nullptr);
  EXPECT_EQ(t.findFid(6)->path, "/H/a/x.txt");  // another letter case is another path
}

TEST(LocalTreeTest, PutReplacesBothWays) {
  LocalTree t;
  t.put(item("/h/a", 1));
  t.put(item("/h/b", 1));
  EXPECT_EQ(t.find("/h/a"), nullptr);
  t.put(item("/h/b", 2));
  EXPECT_EQ(t.findFid(1), nullptr);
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
  EXPECT_EQ(t.findFid(2), nullptr);
  EXPECT_EQ(t.size(), 1u);
}

}  // namespace
}  // namespace vxa
