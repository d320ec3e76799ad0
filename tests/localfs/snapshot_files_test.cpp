// SnapshotFiles against a plain map from path to state: random additions,
// erasures, whole-folder additions and erasures, subtree erasures, copies and
// moves give the same files after every step; iteration yields each folder's
// files together, in name order.

#include "localfs/snapshot_files.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vxa {
namespace {

using Model = std::map<std::string, FileState>;

bool isBeneath(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Folders and names chosen so that prefixes of one another meet: "a/b",
// "a/bc", "a/b.c" and "a/b/c" are siblings or nested, and "b" is both a file
// name and a folder name.
const std::vector<std::string> kFolders{"r", "r/a", "r/a/b", "r/a/bc", "r/a/b.c", "r/a/b/c", "r/ab", "r/a/b/c/d"};
const std::vector<std::string> kNames{"b", "bc", "b.c", "c", "x", "y.txt", "z", "", "b c", "\xc3\xa9t\xc3\xa9"};

class ModelRun {
 public:
  explicit ModelRun(unsigned seed) : random_(seed) {}

  void step() {
    switch (pick(9)) {
      case 0:
      case 1:
        assignOne();
        break;
      case 2:
        eraseOne();
        break;
      case 3:
        assignMany();
        break;
      case 4:
        eraseSome();
        break;
      case 5: {
        const std::string folder = pickOf(kFolders);
        trace_ = "eraseBeneath " + folder;
        files_.eraseBeneath(folder);
        std::erase_if(model_, [&](const auto& e) { return isBeneath(e.first, folder); });
        break;
      }
      case 6:
        copyBeneath();
        break;
      case 7:
        moveBeneath();
        break;
      default:
        trace_ = "shrinkToFit";
        files_.shrinkToFit();
        break;
    }
  }

  // The same files as the model, found by path and by folder, iterated folder
  // by folder in name order; equal to the same files added in another order.
  void expectSame() const {
    SCOPED_TRACE(trace_);
    ASSERT_EQ(files_.size(), model_.size());
    EXPECT_EQ(files_.empty(), model_.empty());
    Model iterated;
    std::vector<std::string> order;
    for (const auto& [path, state] : files_) {
      EXPECT_TRUE(iterated.emplace(path, state).second) << "twice: " << path;
      order.push_back(path);
    }
    ASSERT_EQ(iterated, model_);
    std::set<std::string> finished;  // folders whose files went by
    for (size_t i = 0; i < order.size(); ++i) {
      const std::string folder = folderOf(order[i]);
      EXPECT_FALSE(finished.count(folder)) << "files of " << folder << " apart";
      if (i + 1 < order.size() && folderOf(order[i + 1]) == folder)
        EXPECT_LT(order[i], order[i + 1]);
      else
        finished.insert(folder);
    }
    for (const auto& folder : kFolders)
      for (const auto& name : kNames) {
        const std::string path = folder + "/" + name;
        const auto it = model_.find(path);
        const FileState* found = files_.find(path);
        ASSERT_EQ(found != nullptr, it != model_.end()) << path;
        EXPECT_EQ(files_.count(path), it != model_.end() ? 1u : 0u);
        if (found) {
          EXPECT_EQ(*found, it->second) << path;
        }
        const SnapshotFiles::Folder* in = files_.folder(folder);
        const size_t i = in ? in->find(name) : 0;
        EXPECT_EQ(in && i < in->size(), found != nullptr) << path;
        if (in && i < in->size()) {
          EXPECT_EQ(in->state(i), it->second) << path;
        }
      }
    SnapshotFiles again;
    for (auto it = model_.rbegin(); it != model_.rend(); ++it) again.assign(it->first, it->second);
    EXPECT_TRUE(again == files_);
    if (!model_.empty()) {
      again.erase(model_.begin()->first);
      EXPECT_FALSE(again == files_);
    }
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  const std::string& pickOf(const std::vector<std::string>& v) { return v[pick(v.size())]; }
  FileState randomState() {
    FileState s;
    s.identity = FileIdentity{static_cast<int64_t>(pick(4)), static_cast<int64_t>(pick(1000)), pick(50), 0};
    s.ready = pick(4) != 0;
    s.pending = pick(4) == 0;
    return s;
  }

  void assignOne() {
    const std::string path = pickOf(kFolders) + "/" + pickOf(kNames);
    const FileState state = randomState();
    trace_ = "assign " + path;
    if (pick(2)) {
      EXPECT_TRUE(files_.assign(path, state));
    } else {
      files_[path] = state;
    }
    model_[path] = state;
  }

  void eraseOne() {
    const std::string path = pickOf(kFolders) + "/" + pickOf(kNames);
    trace_ = "erase " + path;
    EXPECT_EQ(files_.erase(path), model_.erase(path) == 1);
  }

  // A folder listed: some of the names, in name order, with new states.
  void assignMany() {
    const std::string folder = pickOf(kFolders);
    trace_ = "assignAll " + folder;
    std::set<std::string> names;
    for (size_t n = pick(6); n > 0; --n) names.insert(pickOf(kNames));
    SnapshotFiles::NamedStates named;
    for (const auto& name : names) {
      named.emplace_back(name, randomState());
      model_[folder + "/" + name] = named.back().second;
    }
    files_.assignAll(folder, named);
  }

  // Some files of a folder erased by their place in it.
  void eraseSome() {
    const std::string folder = pickOf(kFolders);
    trace_ = "eraseAt " + folder;
    const SnapshotFiles::Folder* in = files_.folder(folder);
    if (!in) return;
    std::vector<size_t> indexes;
    for (size_t i = 0; i < in->size(); ++i)
      if (pick(2)) {
        indexes.push_back(i);
        model_.erase(folder + "/" + std::string(in->name(i)));
      }
    files_.eraseAt(folder, indexes);
  }

  // What another snapshot holds beneath a folder replaces what is there.
  void copyBeneath() {
    const std::string folder = pickOf(kFolders);
    trace_ = "copyBeneath " + folder;
    SnapshotFiles other;
    Model otherModel;
    for (size_t n = pick(8); n > 0; --n) {
      const std::string path = pickOf(kFolders) + "/" + pickOf(kNames);
      const FileState state = randomState();
      other.assign(path, state);
      otherModel[path] = state;
    }
    files_.copyBeneath(other, folder);
    std::erase_if(model_, [&](const auto& e) { return isBeneath(e.first, folder); });
    for (const auto& [path, state] : otherModel)
      if (isBeneath(path, folder)) model_[path] = state;
  }

  // Everything beneath one folder moved beneath another (which may lie
  // beneath the first, or hold files already).
  void moveBeneath() {
    const std::string from = pickOf(kFolders);
    const std::string to = pickOf(kFolders);
    trace_ = "moveBeneath " + from + " -> " + to;
    files_.moveBeneath(from, to);
    Model moved;
    for (auto it = model_.begin(); it != model_.end();) {
      if (!isBeneath(it->first, from)) {
        ++it;
        continue;
      }
      moved[to + it->first.substr(from.size())] = it->second;
      it = model_.erase(it);
    }
    for (const auto& [path, state] : moved) model_[path] = state;
  }

  std::mt19937 random_;
  SnapshotFiles files_;
  Model model_;
  std::string trace_;
};

class SnapshotFilesSeeds : public ::testing::TestWithParam<unsigned> {};

TEST_P(SnapshotFilesSeeds, MatchTheMapAfterEveryStep) {
  ModelRun run(GetParam());
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    run.step();
    run.expectSame();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SnapshotFilesSeeds, ::testing::Values(1u, 7u, 42u, 1234u, 99991u));

// The folders a subtree holds, and what its erasure leaves: siblings whose
// names start with the folder's name stay, and so does a file of that name.
TEST(SnapshotFilesTest, SubtreeIsTheFolderAndWhatLiesBeneathIt) {
  SnapshotFiles files;
  for (const char* path : {"a/b", "a/b/x", "a/b/c/y", "a/b/c/d/z", "a/bc/x", "a/b.c/x", "a/b-c/x", "a/x", "ab/b/x"})
    files.assign(path, FileState{});
  EXPECT_EQ(files.foldersAtOrBeneath("a/b"), (std::vector<std::string>{"a/b", "a/b/c", "a/b/c/d"}));
  files.eraseBeneath("a/b");
  std::set<std::string> left;
  for (const auto& [path, state] : files) left.insert(path);
  EXPECT_EQ(left, (std::set<std::string>{"a/b", "a/bc/x", "a/b.c/x", "a/b-c/x", "a/x", "ab/b/x"}));
  EXPECT_EQ(files.size(), 6u);
}

TEST(SnapshotFilesTest, ANameTooLongIsNotKept) {
  SnapshotFiles files;
  const std::string name(SnapshotFiles::kMaxNameSize + 1, 'n');
  EXPECT_FALSE(files.assign("a/" + name, FileState{}));
  files.assignAll("a", {{name, FileState{}}, {"ok", FileState{}}});
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files.count("a/ok"), 1u);
  EXPECT_EQ(files.count("a/" + name), 0u);
}

}  // namespace
}  // namespace vxa
