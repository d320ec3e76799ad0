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

class CrashTest : public SyncFixture, public ::testing::WithParamInterface<unsigned> {};

TEST_P(CrashTest, KillsDuringAFirstSyncLoseAndDuplicateNothing) {
  if (!runsHere()) return;
  const unsigned seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  startServer();
  ASSERT_FALSE(HasFatalFailure());
  connectRemote();
  EngineProcess engine(path("machine"), binDir() + "/vxa");
  engine.writeSettings(server_->address(), kLogin, kPassword);
  ASSERT_TRUE(engine.start());

  // The files appear while the engine runs, and it dies at once.
  World expected;
  for (int i = 0; i < 400; ++i) {
    const std::string folder = "d" + std::to_string(i % 10);
    const std::string rel = folder + "/f" + std::to_string(i) + (i % 7 == 0 ? "" : ".bin");
    std::string content(1 + random() % 3000, '\0');
    for (char& c : content) c = static_cast<char>(random());
    ASSERT_TRUE(writeFile(engine.home() + "/" + rel, content));
    expected.files[rel] = content;
    expected.folders.insert(folder);
  }
  engine.kill();

  // Killed again and again during its first sync.
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(engine.start());
    engine.requestSync();
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 2500));
    engine.kill();
  }

  ASSERT_TRUE(engine.start());
  for (int cycle = 0; cycle < 6; ++cycle) {
    ASSERT_TRUE(engine.syncOnce()) << "no cycle completed";
    if (engine.changeCount() == 0 && cycle >= 1) break;
  }
  EXPECT_EQ(engine.changeCount(), 0u);
  EXPECT_TRUE(engine.stop());

  EXPECT_EQ(LocalWorld(engine.home()), expected);
  EXPECT_EQ(ServerWorld(*remote_), expected);
  EXPECT_EQ(LocalWorld(engine.trash()), World{});
  // Each file went up once: one version each.
  for (const auto& [rel, content] : expected.files)
    EXPECT_EQ(remote_->node(rel)->currentVersion, 1) << rel;
}

// Killed while several changes are being sent side by side: each kill comes
// once the cycle has started more publishes than it had before (so sends are
// under way, some finished, some not yet recorded), and after a restart
// every file is on the server once, with its exact content, in one version.
TEST_P(CrashTest, KillsWhileChangesGoUpSideBySideLoseAndDuplicateNothing) {
  if (!runsHere()) return;
  const unsigned seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  startServer();
  ASSERT_FALSE(HasFatalFailure());
  connectRemote();
  EngineProcess engine(path("machine"), binDir() + "/vxa");
  engine.writeSettings(server_->address(), kLogin, kPassword);
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.syncOnce());

  World expected;
  for (int i = 0; i < 600; ++i) {
    const std::string folder = "p" + std::to_string(i % 6);
    const std::string rel = folder + "/g" + std::to_string(i);
    std::string content(1 + random() % 2000, '\0');
    for (char& c : content) c = static_cast<char>(random());
    ASSERT_TRUE(writeFile(engine.home() + "/" + rel, content));
    expected.files[rel] = content;
    expected.folders.insert(folder);
  }
  ASSERT_TRUE(waitFor([&] { return engine.changeCount() == 606; }, std::chrono::seconds(60)));

  for (int round = 0; round < 3; ++round) {
    const size_t before = engine.logged("<Status>Publishing ");
    engine.requestSync();
    const size_t more = 20 + random() % 60;
    ASSERT_TRUE(waitFor([&] { return engine.logged("<Status>Publishing ") >= before + more; },
                        std::chrono::seconds(60)))
        << "no sends in round " << round;
    engine.kill();
    ASSERT_TRUE(engine.start());
  }

  for (int cycle = 0; cycle < 6; ++cycle) {
    ASSERT_TRUE(engine.syncOnce()) << "no cycle completed";
    if (engine.changeCount() == 0 && cycle >= 1) break;
  }
  EXPECT_EQ(engine.changeCount(), 0u);
  EXPECT_TRUE(engine.stop());

  EXPECT_EQ(LocalWorld(engine.home()), expected);
  EXPECT_EQ(ServerWorld(*remote_), expected);
  EXPECT_EQ(LocalWorld(engine.trash()), World{});
  for (const auto& [rel, content] : expected.files)
    EXPECT_EQ(remote_->node(rel)->currentVersion, 1) << rel;
}

INSTANTIATE_TEST_SUITE_P(Seeds, CrashTest, ::testing::Values(11u, 2024u));

}  // namespace
}  // namespace vxa::test
