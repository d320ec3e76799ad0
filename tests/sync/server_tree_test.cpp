// ServerTree's compact index against the plain one it replaces (maps of
// NodeObject records by FID and by parent, built from NodeArrayDecoder):
// the same children in the same order, the same FIDs, the same size, and
// the locks of this machine.

#include "sync/server_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "siteapi/bean_decoders.h"
#include "siteapi/node_table_decoder.h"

namespace vxa {
namespace {

std::string member(const std::string& name, const std::string& type, const std::string& value) {
  return "<member><name>" + name + "</name><type>" + type + "</type><value>" + value + "</value></member>";
}

std::string node(int fid, int parent, int type, const std::string& name, const std::string& lockLocation = "") {
  std::string m = member("name", "java.lang.String", name) + member("fid", "java.lang.Integer", std::to_string(fid)) +
                  member("parentFID", "java.lang.Integer", std::to_string(parent)) +
                  member("nodeType", "java.lang.Integer", std::to_string(type));
  if (!lockLocation.empty())
    m += member("lockState", "java.lang.Boolean", "true") + member("lockLocation", "java.lang.String", lockLocation);
  return "<bean name=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">" + m + "</bean>\n";
}

// A tree whose answer lists some children before their parents, repeats a
// FID, and holds kinds the pass does not walk.
std::string answer() {
  const std::string beans =
      node(5, 1, 1, "b.txt") + node(2, 1, 2, "Docs") + node(7, 2, 1, "in docs.txt", "M-1") +
      node(9, 8, 1, "orphan first.txt") + node(8, 1, 0, "Plain folder") + node(3, 1, 1, "a.txt", "M-2") +
      node(6, 2, 2, "Sub") + node(5, 2, 1, "b again.txt") + node(11, 1, 3, "a top folder") +
      node(12, 1, 7, "an unknown kind") + node(0, 1, 1, "no fid") + node(-3, 1, 1, "negative fid") +
      node(10, 6, 1, "deep.txt", "M-1") + node(13, 2, 1, "unlocked but here", "");
  return "<newobject><array length=\"14\">" + beans + "</array></newobject>";
}

TEST(ServerTreeTest, IndexesAsThePlainMapsDid) {
  const std::string text = answer();
  NodeArrayDecoder plain;
  plain.parse(text);
  ASSERT_TRUE(plain.nodes());
  // The plain index: every file and folder with a FID, by parent in answer order.
  std::map<int32_t, std::vector<int32_t>> children;
  std::set<int32_t> fids;
  for (const NodeObject& n : *plain.nodes()) {
    if (n.fid <= 0 || !(ServerTree::isFolder(n) || ServerTree::isFile(n))) continue;
    children[n.parentFID].push_back(n.fid);
    fids.insert(n.fid);
  }

  NodeTableDecoder decoder;
  decoder.parse(text);
  ASSERT_TRUE(decoder.table());
  ServerTree tree;
  tree.assign(std::move(*decoder.table()));

  EXPECT_EQ(tree.size(), fids.size());
  for (int32_t fid = -5; fid < 20; ++fid) EXPECT_EQ(tree.contains(fid), fids.count(fid) == 1) << fid;
  for (int32_t parent = -5; parent < 20; ++parent) {
    std::vector<int32_t> got;
    for (uint32_t row : tree.children(parent)) got.push_back(tree.node(row).fid);
    EXPECT_EQ(got, children[parent]) << "children of " << parent;
  }
  // A child's record carries its own members.
  const auto docs = tree.children(2);
  ASSERT_EQ(docs.size(), 4u);
  const NodeObject first = tree.node(docs[0]);
  EXPECT_EQ(first.name, "in docs.txt");
  EXPECT_EQ(first.parentFID, 2);
  EXPECT_TRUE(first.lockState);
  EXPECT_EQ(first.lockLocation, "M-1");
}

TEST(ServerTreeTest, LocksOfOneMachine) {
  NodeTableDecoder decoder;
  decoder.parse(answer());
  ServerTree tree;
  tree.assign(std::move(*decoder.table()));
  EXPECT_EQ(tree.lockedBy("M-1"), (std::vector<int32_t>{7, 10}));
  EXPECT_EQ(tree.lockedBy("M-2"), (std::vector<int32_t>{3}));
  EXPECT_TRUE(tree.lockedBy("M-3").empty());
  EXPECT_TRUE(tree.lockedBy("").empty());  // a machine without an id holds nothing
}

TEST(ServerTreeTest, AnEmptyAnswerIsAnEmptyTree) {
  ServerTree tree;
  tree.assign(NodeTable());
  EXPECT_EQ(tree.size(), 0u);
  EXPECT_TRUE(tree.children(1).empty());
  EXPECT_FALSE(tree.contains(1));
}

}  // namespace
}  // namespace vxa
