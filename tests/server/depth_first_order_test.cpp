// A tree read in index order (by parent, then name) comes out as a node
// list answer gives it: every node after its parent, siblings with their
// subtrees in name order, nothing from outside the asked folder, and a loop
// in a damaged tree neither hangs nor repeats a node.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "server/depth_first_order.h"

namespace vxa::test {
namespace {

NodeRecord node(int32_t fid, int32_t parent, std::string name) {
  NodeRecord n;
  n.fid = fid;
  n.parentFid = parent;
  n.name = std::move(name);
  return n;
}

std::vector<NodeRecord> indexOrder(std::vector<NodeRecord> rows) {
  std::sort(rows.begin(), rows.end(), [](const NodeRecord& a, const NodeRecord& b) {
    return a.parentFid != b.parentFid ? a.parentFid < b.parentFid : a.name < b.name;
  });
  return rows;
}

std::vector<int32_t> fids(const std::vector<NodeRecord>& rows) {
  std::vector<int32_t> out;
  for (const NodeRecord& r : rows) out.push_back(r.fid);
  return out;
}

// The order by recursion over a map of children, names compared as bytes.
std::vector<int32_t> reference(const std::vector<NodeRecord>& rows, int32_t top) {
  std::map<int32_t, std::map<std::string, int32_t>> children;
  for (const NodeRecord& r : rows) children[r.parentFid][r.name] = r.fid;
  std::vector<int32_t> out;
  std::function<void(int32_t)> visit = [&](int32_t parent) {
    for (const auto& [name, fid] : children[parent]) {
      out.push_back(fid);
      visit(fid);
    }
  };
  visit(top);
  return out;
}

TEST(DepthFirstOrder, SiblingsInByteOrderEachWithItsSubtree) {
  const std::vector<NodeRecord> rows = {
      node(1, 0, "home"),  node(2, 1, "b"),     node(3, 1, "a"),   node(4, 3, "z"),
      node(5, 3, "y"),     node(6, 2, "inner"), node(7, 1, "a.b"), node(8, 1, "\xC3\xA9"),
      node(9, 1, "B"),     node(10, 0, "Team"), node(11, 10, "x"), node(12, 99, "orphan"),
  };
  EXPECT_EQ(fids(DepthFirstBelow(indexOrder(rows), 1)), (std::vector<int32_t>{9, 3, 5, 4, 7, 2, 6, 8}));
  EXPECT_EQ(fids(DepthFirstBelow(indexOrder(rows), 0)),
            (std::vector<int32_t>{10, 11, 1, 9, 3, 5, 4, 7, 2, 6, 8}));
  EXPECT_EQ(fids(DepthFirstBelow(indexOrder(rows), 3)), (std::vector<int32_t>{5, 4}));
  EXPECT_TRUE(DepthFirstBelow(indexOrder(rows), 4).empty());
  // The records come out whole.
  const auto out = DepthFirstBelow(indexOrder(rows), 2);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, "inner");
  EXPECT_EQ(out[0].parentFid, 2);
}

TEST(DepthFirstOrder, RandomTreesMatchTheRecursiveOrder) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    std::vector<NodeRecord> rows;
    std::vector<int32_t> folders{0};
    for (int32_t fid = 1; fid <= 400; ++fid) {
      const int32_t parent = folders[rng() % folders.size()];
      std::string name;
      for (unsigned i = 0, n = 1 + rng() % 3; i < n; ++i) name += "aAb.\xC3"[rng() % 5];
      name += std::to_string(fid);  // unique among siblings
      rows.push_back(node(fid, parent, name));
      if (rng() % 3 == 0) folders.push_back(fid);
    }
    for (int32_t top : {0, folders[folders.size() / 2], folders.back()}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", top " + std::to_string(top));
      EXPECT_EQ(fids(DepthFirstBelow(indexOrder(rows), top)), reference(rows, top));
    }
  }
}

TEST(DepthFirstOrder, ALoopInADamagedTreeGivesEachNodeOnce) {
  // 2 and 3 are each other's parent; 1 holds 2 as well as itself.
  const std::vector<NodeRecord> rows = {node(1, 0, "top"), node(2, 3, "b"), node(3, 2, "c"), node(4, 1, "d"),
                                        node(5, 5, "self")};
  EXPECT_EQ(fids(DepthFirstBelow(indexOrder(rows), 0)), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(fids(DepthFirstBelow(indexOrder(rows), 2)), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(fids(DepthFirstBelow(indexOrder(rows), 5)), (std::vector<int32_t>{5}));
}

}  // namespace
}  // namespace vxa::test
