// Two machines (whole vxa processes) and a third client on one server apply
// random operations - create, edit, rename, move and delete files and
// folders, on all three sides, some while an engine is stopped, some right
// before it is killed with SIGKILL - and then cycles run until both queues
// are empty. Then both home folders equal the server's tree, names and
// contents, and every content that was the latest of a file at some point
// and that no user replaced or deleted still exists: in a home folder, or in
// some version of a file on the server (a conflict copy among them).
//
// The seeds come from VXA_CONVERGENCE_SEEDS (a list of numbers) when set;
// a failure names its seed. bench/convergence runs it with new seeds for as
// long as asked.
#include <random>
#include <sstream>

#include "engine_fixture.h"
#include "engine_process.h"
#include "platform/paths.h"
#include "world.h"

namespace vxa::test {
namespace {

// One side the operations act on: a machine's home folder, or the server
// through the third client.
enum Side { kMachineA, kMachineB, kServer };

class Convergence : public SyncFixture, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUpWorld() {
    startServer();
    ASSERT_FALSE(HasFatalFailure());
    connectRemote();
    for (int i = 0; i < 2; ++i) {
      machines_[i] = std::make_unique<EngineProcess>(path(i == 0 ? "a" : "b"), binDir() + "/vxa");
      machines_[i]->writeSettings(server_->address(), kLogin, kPassword);
      ASSERT_TRUE(machines_[i]->start());
    }
  }

  // A content nobody wrote before.
  std::string fresh(const char* what) {
    std::ostringstream s;
    s << "seed " << GetParam() << " step " << step_ << " " << what << " " << counter_++;
    return s.str();
  }
  // A content that was written: from now on it must survive unless a user
  // gives it up.
  void written(bool ok, const std::string& content) {
    if (ok) required_.insert(content);
  }

  World worldOf(Side side) { return side == kServer ? ServerWorld(*remote_) : LocalWorld(machines_[side]->home()); }
  std::string homeOf(Side side) { return machines_[side]->home(); }

  template <typename Container>
  std::string pick(const Container& c) {
    auto it = c.begin();
    std::advance(it, random_() % c.size());
    if constexpr (std::is_same_v<typename Container::value_type, std::string>)
      return *it;
    else
      return it->first;
  }

  // The user gives up a content on one side (edits it away or deletes it):
  // it need not survive.
  void giveUp(const std::string& content) { required_.erase(content); }
  void giveUpTree(const World& w, const std::string& folder) {
    for (const auto& [p, c] : w.files)
      if (p.rfind(folder + "/", 0) == 0) giveUp(c);
  }

  std::string newName(const char* stem) { return std::string(stem) + std::to_string(counter_++) + ".txt"; }
  std::string newFolderName() { return "D" + std::to_string(counter_++); }

  // One random operation on one side.
  void operate(Side side) {
    const World w = worldOf(side);
    std::vector<std::string> folders(w.folders.begin(), w.folders.end());
    folders.push_back("");  // the home folder itself
    auto in = [](const std::string& folder, const std::string& name) {
      return folder.empty() ? name : folder + "/" + name;
    };
    const int op = static_cast<int>(random_() % 10);
    const bool server = side == kServer;
    const std::string base = server ? std::string() : homeOf(side) + "/";
    if (op <= 2 || w.files.empty()) {  // create a file
      const std::string folder = pick(folders);
      const std::string name = newName("f");
      const std::string content = fresh("new");
      log_ << "  " << side << " create " << in(folder, name) << "\n";
      written(server ? remote_->publish(folder, name, content) > 0 : writeFile(base + in(folder, name), content),
              content);
      return;
    }
    const std::string file = pick(w.files);
    if (op == 3 || op == 4) {  // edit
      log_ << "  " << side << " edit " << file << "\n";
      giveUp(w.files.at(file));
      const std::string content = fresh("edit");
      written(server ? remote_->publishVersion(file, content) : writeFile(base + file, content), content);
    } else if (op == 5) {  // rename a file
      const std::string to = in(parentPath(file), newName("r"));
      log_ << "  " << side << " rename " << file << " -> " << to << "\n";
      if (server) remote_->rename(file, leafName(to));
      else ::rename((base + file).c_str(), (base + to).c_str());
    } else if (op == 6) {  // move a file
      const std::string folder = pick(folders);
      if (folder == parentPath(file)) return;
      log_ << "  " << side << " move " << file << " -> " << folder << "\n";
      if (server) remote_->move(file, folder);
      else ::rename((base + file).c_str(), (base + in(folder, leafName(file))).c_str());
    } else if (op == 7) {  // delete a file
      log_ << "  " << side << " delete " << file << "\n";
      giveUp(w.files.at(file));
      if (server) remote_->remove(file);
      else ::unlink((base + file).c_str());
    } else if (op == 8) {  // a new folder, or a folder renamed
      if (w.folders.empty() || random_() % 2) {
        const std::string folder = in(pick(folders), newFolderName());
        log_ << "  " << side << " mkdir " << folder << "\n";
        if (server) remote_->createFolder(parentPath(folder), leafName(folder));
        else std::filesystem::create_directories(base + folder);
      } else {
        const std::string folder = pick(w.folders);
        const std::string to = in(parentPath(folder), newFolderName());
        log_ << "  " << side << " rename folder " << folder << " -> " << to << "\n";
        if (server) remote_->rename(folder, leafName(to));
        else ::rename((base + folder).c_str(), (base + to).c_str());
      }
    } else if (!w.folders.empty()) {  // a folder deleted
      const std::string folder = pick(w.folders);
      log_ << "  " << side << " delete folder " << folder << "\n";
      giveUpTree(w, folder);
      if (server) remote_->remove(folder);
      else std::filesystem::remove_all(base + folder);
    }
  }

  // What an engine does between operations: a cycle, a stop, a restart, or
  // SIGKILL right after it was asked to sync.
  void engineStep(int machine) {
    EngineProcess& e = *machines_[machine];
    const int what = static_cast<int>(random_() % 10);
    if (!e.running()) {
      if (what < 6) {
        log_ << "  engine " << machine << " start\n";
        ASSERT_TRUE(e.start());
      }
      return;
    }
    if (what < 6) {
      log_ << "  engine " << machine << " sync\n";
      ASSERT_TRUE(e.syncOnce()) << log_.str();
    } else if (what < 8) {
      log_ << "  engine " << machine << " stop\n";
      e.stop();
    } else {
      log_ << "  engine " << machine << " kill -9\n";
      e.requestSync();
      std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 700));
      e.kill();
    }
  }

  // Every content still required: in a home folder or some server version.
  void expectNothingLost() {
    std::set<std::string> present;
    for (int i = 0; i < 2; ++i)
      for (const auto& [p, c] : LocalWorld(machines_[i]->home()).files) present.insert(c);
    for (const auto& [p, node] : remote_->tree())
      if (node.nodeType == 1)
        for (const std::string& v : remote_->versions(p)) present.insert(v);
    for (const std::string& c : required_) EXPECT_TRUE(present.count(c)) << "lost: \"" << c << "\"";
  }

  std::mt19937 random_;
  std::unique_ptr<EngineProcess> machines_[2];
  std::set<std::string> required_;
  std::ostringstream log_;
  int step_ = 0;
  int counter_ = 0;
};

TEST_P(Convergence, TwoMachinesAndAThirdClientEndInStepWithNothingLost) {
  if (!runsHere()) return;
  const unsigned seed = GetParam();
  random_.seed(seed);
  SetUpWorld();
  ASSERT_FALSE(HasFatalFailure());
  for (step_ = 0; step_ < 40; ++step_) {
    const int what = static_cast<int>(random_() % 5);
    if (what < 3) {
      operate(static_cast<Side>(random_() % 3));
    } else {
      engineStep(static_cast<int>(random_() % 2));
      ASSERT_FALSE(HasFatalFailure()) << "seed " << seed << "\n" << log_.str();
    }
  }

  // Both engines run and sync until neither has anything left to send.
  for (auto& m : machines_) {
    if (!m->running()) {
      ASSERT_TRUE(m->start());
    }
  }
  bool quiet = false;
  for (int round = 0; round < 8 && !quiet; ++round) {
    for (auto& m : machines_) ASSERT_TRUE(m->syncOnce()) << "seed " << seed;
    quiet = machines_[0]->changeCount() == 0 && machines_[1]->changeCount() == 0 &&
            LocalWorld(machines_[0]->home()) == ServerWorld(*remote_) &&
            LocalWorld(machines_[1]->home()) == ServerWorld(*remote_);
  }
  SCOPED_TRACE("seed " + std::to_string(seed) + "; what happened:\n" + log_.str());
  EXPECT_TRUE(quiet) << "the engines did not come to rest";
  const World server = ServerWorld(*remote_);
  EXPECT_EQ(LocalWorld(machines_[0]->home()), server);
  EXPECT_EQ(LocalWorld(machines_[1]->home()), server);
  expectNothingLost();
  for (auto& m : machines_) m->stop();
}

std::vector<unsigned> seeds() {
  std::vector<unsigned> out;
  if (const char* list = std::getenv("VXA_CONVERGENCE_SEEDS")) {
    std::istringstream in(list);
    for (unsigned s; in >> s;) out.push_back(s);
  }
  if (out.empty()) out = {1, 7, 42};
  return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, Convergence, ::testing::ValuesIn(seeds()));

}  // namespace
}  // namespace vxa::test
