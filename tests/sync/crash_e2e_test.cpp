// A whole vxa process killed with SIGKILL at random moments of a first sync
// of several hundred files, right after the files were made (before
// anything was queued), and while changes go up side by side: after a
// restart and a few cycles the home folder and the server hold every file
// with its exact content, once, and nothing is in the Trash.
#include <random>

#include "engine_fixture.h"
#include "engine_process.h"
#include "world.h"

namespace vxa::test {
namespace {

class CrashTest : public SyncFixture, public ::testing::WithParamInterface<unsigned> {
 protected:
  // The server, the second client and an engine process, started.
  void startMachine() {
    startServer();
    ASSERT_FALSE(HasFatalFailure());
    connectRemote();
    engine_ = std::make_unique<EngineProcess>(path("machine"), binDir() + "/vxa");
    engine_->writeSettings(server_->address(), kLogin, kPassword);
    ASSERT_TRUE(engine_->start());
  }

  // count files of random content (1 to maxSize bytes) in `folders` folders
  // named prefix + number; some names without a dot.
  World writeFiles(int count, int folders, const std::string& prefix, size_t maxSize) {
    World w;
    for (int i = 0; i < count; ++i) {
      const std::string folder = prefix + std::to_string(i % folders);
      const std::string rel = folder + "/f" + std::to_string(i) + (i % 7 == 0 ? "" : ".bin");
      std::string content(1 + random_() % maxSize, '\0');
      for (char& c : content) c = static_cast<char>(random_());
      EXPECT_TRUE(writeFile(engine_->home() + "/" + rel, content));
      w.files[rel] = content;
      w.folders.insert(folder);
    }
    return w;
  }

  // Restarts the engine, runs cycles until its queue is empty and checks
  // where every byte is: each file once, in one version.
  void finishAndCheck(const World& expected) {
    ASSERT_TRUE(engine_->start());
    for (int cycle = 0; cycle < 6; ++cycle) {
      ASSERT_TRUE(engine_->syncOnce()) << "no cycle completed";
      if (engine_->changeCount() == 0 && cycle >= 1) break;
    }
    EXPECT_EQ(engine_->changeCount(), 0u);
    EXPECT_TRUE(engine_->stop());

    EXPECT_EQ(LocalWorld(engine_->home()), expected);
    EXPECT_EQ(ServerWorld(*remote_), expected);
    EXPECT_EQ(LocalWorld(engine_->trash()), World{});
    for (const auto& [rel, content] : expected.files)
      EXPECT_EQ(remote_->node(rel)->currentVersion, 1) << rel;
  }

  std::mt19937 random_{GetParam()};
  std::unique_ptr<EngineProcess> engine_;
};

TEST_P(CrashTest, KillsDuringAFirstSyncLoseAndDuplicateNothing) {
  if (!runsHere()) return;
  SCOPED_TRACE("seed " + std::to_string(GetParam()));
  startMachine();
  ASSERT_FALSE(HasFatalFailure());

  // The files appear while the engine runs, and it dies at once.
  const World expected = writeFiles(400, 10, "d", 3000);
  engine_->kill();

  // Killed again and again during its first sync.
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(engine_->start());
    engine_->requestSync();
    std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 2500));
    engine_->kill();
  }
  finishAndCheck(expected);
}

// Killed while several changes are being sent side by side: each kill comes
// once the cycle has started more publishes than it had before (so sends are
// under way, some finished, some not yet recorded).
TEST_P(CrashTest, KillsWhileChangesGoUpSideBySideLoseAndDuplicateNothing) {
  if (!runsHere()) return;
  SCOPED_TRACE("seed " + std::to_string(GetParam()));
  startMachine();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(engine_->syncOnce());

  const World expected = writeFiles(600, 6, "p", 2000);
  ASSERT_TRUE(waitFor([&] { return engine_->changeCount() == 606; }, std::chrono::seconds(60)));
  for (int round = 0; round < 3; ++round) {
    const size_t before = engine_->logged("<Status>Publishing ");
    engine_->requestSync();
    const size_t more = 20 + random_() % 60;
    ASSERT_TRUE(waitFor([&] { return engine_->logged("<Status>Publishing ") >= before + more; },
                        std::chrono::seconds(60)))
        << "no sends in round " << round;
    engine_->kill();
    ASSERT_TRUE(engine_->start());
  }
  engine_->kill();
  finishAndCheck(expected);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CrashTest, ::testing::Values(11u, 2024u));

}  // namespace
}  // namespace vxa::test
