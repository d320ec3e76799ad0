// The local tree against a plain map of full paths driven by the same random
// puts, erases and renames: after every step both hold the same entries in
// the same (byte) order, and every path, FID and subtree reads the same.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "journal/local_tree.h"

namespace vxa {
namespace {

// The same operations on a std::map keyed by the whole path.
class ModelTree {
 public:
  std::vector<JournalEntry> subtree(const std::string& folder) const {
    std::vector<JournalEntry> out;
    for (const auto& [path, e] : entries_)
      if (path == folder || path.rfind(folder + '/', 0) == 0) out.push_back(e);
    return out;
  }
  std::optional<JournalEntry> find(const std::string& path) const {
    auto it = entries_.find(path);
    return it == entries_.end() ? std::nullopt : std::optional<JournalEntry>(it->second);
  }
  std::optional<JournalEntry> findFid(int32_t fid) const {
    for (const auto& [path, e] : entries_)
      if (e.fid == fid) return e;
    return std::nullopt;
  }
  std::vector<JournalEntry> entries() const {
    std::vector<JournalEntry> out;
    for (const auto& [path, e] : entries_) out.push_back(e);
    return out;
  }
  void put(const JournalEntry& e) {
    if (auto old = findFid(e.fid)) entries_.erase(old->path);
    entries_[e.path] = e;
  }
  void erase(const std::string& path) {
    for (const JournalEntry& e : subtree(path)) entries_.erase(e.path);
  }
  void eraseFid(int32_t fid) {
    if (auto old = findFid(fid)) entries_.erase(old->path);
  }
  void rename(const std::string& path, const std::string& newPath) {
    if (path == newPath) return;
    std::vector<JournalEntry> moved = subtree(path);
    for (JournalEntry& e : moved) e.path = newPath + e.path.substr(path.size());
    erase(path);
    for (const JournalEntry& e : moved) put(e);
  }

 private:
  std::map<std::string, JournalEntry> entries_;
};

// Names chosen so that byte order and tree order part ways ("a-b" and "a b"
// lie between "a" and "a/x"), with empty names ("//", a leading "/"), bytes
// above 0x7f, letter case, and names too long to be kept in place.
const std::vector<std::string> kNames = {"",  "a", "a-b", "a b", "a.b", "ab", "b", "A", "\x7f", "\xc3\xa9", "z0",
                                         "fifteen bytes15", "sixteen bytes-16", "a-much-longer-name-of-thirty-four"};

std::string randomPath(std::mt19937& rng) {
  std::uniform_int_distribution<size_t> depth(1, 4), name(0, kNames.size() - 1);
  std::string path = rng() % 4 != 0 ? "/h" : "";
  const size_t n = depth(rng);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 || !path.empty()) path += '/';
    path += kNames[name(rng)];
  }
  return path;
}

void expectSame(const LocalTree& tree, const ModelTree& model, const std::vector<std::string>& probes,
                const std::string& step) {
  SCOPED_TRACE(step);
  ASSERT_EQ(tree.entries(), model.entries());
  ASSERT_EQ(tree.size(), model.entries().size());
  for (const JournalEntry& e : model.entries()) ASSERT_EQ(tree.findFid(e.fid), e);
  for (int32_t fid = -2; fid <= 41; ++fid) ASSERT_EQ(tree.findFid(fid), model.findFid(fid)) << fid;
  for (const std::string& p : probes) {
    ASSERT_EQ(tree.find(p), model.find(p)) << p;
    ASSERT_EQ(tree.subtree(p), model.subtree(p)) << p;
    ASSERT_EQ(tree.anyAtOrBeneath(p), !model.subtree(p).empty()) << p;
  }
}

TEST(LocalTreeModelTest, RandomChangesMatchAPlainMapOfPaths) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    LocalTree tree;
    ModelTree model;
    std::vector<std::string> probes;
    std::optional<LocalTree> copy;
    std::optional<ModelTree> copyModel;
    for (int i = 0; i < 400; ++i) {
      const std::string path = randomPath(rng);
      probes.push_back(path);
      if (probes.size() > 24) probes.erase(probes.begin());
      std::string step = "seed " + std::to_string(seed) + " step " + std::to_string(i) + ": ";
      switch (rng() % 10) {
        case 0:
        case 1:
        case 2:
        case 3: {
          const JournalEntry e{path, static_cast<int32_t>(rng() % 44) - 2, rng() % 2 == 0,
                               FileIdentity{static_cast<int64_t>(rng() % 100), 7, rng() % 50, 9},
                               static_cast<int32_t>(rng() % 5)};
          step += "put " + path + " fid " + std::to_string(e.fid);
          tree.put(e);
          model.put(e);
          break;
        }
        case 4: {
          // Often a path that is there, so that whole subtrees go.
          const auto all = model.entries();
          const std::string target = all.empty() || rng() % 3 == 0 ? path : all[rng() % all.size()].path;
          step += "erase " + target;
          tree.erase(target);
          model.erase(target);
          break;
        }
        case 5: {
          const int32_t fid = static_cast<int32_t>(rng() % 44) - 2;
          step += "eraseFid " + std::to_string(fid);
          tree.eraseFid(fid);
          model.eraseFid(fid);
          break;
        }
        case 6:
        case 7:
        case 8: {
          // Renames of present folders onto free paths, taken paths, into
          // themselves and out of themselves.
          const auto all = model.entries();
          const std::string from = all.empty() || rng() % 4 == 0 ? randomPath(rng) : all[rng() % all.size()].path;
          std::string to;
          switch (rng() % 4) {
            case 0: to = from + "/" + kNames[rng() % kNames.size()]; break;
            case 1: to = from.substr(0, from.rfind('/') == std::string::npos ? 0 : from.rfind('/')); break;
            default: to = path; break;
          }
          step += "rename " + from + " -> " + to;
          tree.rename(from, to);
          model.rename(from, to);
          probes.push_back(to);
          break;
        }
        default: {
          // A copy goes its own way: it keeps what it held however the
          // original changes, until it is compared and dropped.
          if (copy) {
            expectSame(*copy, *copyModel, probes, step + "copy");
            copy.reset();
          } else {
            copy = tree;
            copyModel = model;
          }
          step += "copy";
          break;
        }
      }
      expectSame(tree, model, probes, step);
      if (testing::Test::HasFatalFailure()) return;
    }
    // A tree moved away leaves an empty one that still works.
    LocalTree moved(std::move(tree));
    expectSame(moved, model, probes, "moved");
    EXPECT_EQ(tree.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from tree is empty
    EXPECT_EQ(tree.entries(), std::vector<JournalEntry>{});
    tree.put(JournalEntry{"/h/a", 1, false, {}, 0});
    EXPECT_EQ(tree.find("/h/a")->fid, 1);
  }
}

}  // namespace
}  // namespace vxa
