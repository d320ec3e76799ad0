// Transfers side by side. Local changes that depend on each other, queued
// together and then sent in one cycle, by one send worker or by several side
// by side: for every story
// the home folder and the server end exactly as the story expects, the same
// either way, and no change was tried before the one it depends on (no
// "Waiting to ..." status: a folder is created before what is inside it, a
// rename or removal of a folder goes neither beside nor ahead of what is
// under it), and the journal holds the FID and version the server has for
// every file. And a first pass that downloads many files at once puts each
// in place, never over a local file, and journals it.
#include <filesystem>
#include <functional>

#include "engine_fixture.h"
#include "world.h"

namespace vxa::test {
namespace {

namespace fs = std::filesystem;

struct Story {
  const char* name;
  // Made and synced first (may be empty).
  std::function<void(EngineRunner&)> before;
  // Then made while the engine runs, and sent in the next cycle.
  std::function<void(EngineRunner&)> change;
  World expected;
};

void put(EngineRunner& e, const std::string& rel, const std::string& data) {
  fs::create_directories(fs::path(e.home() + "/" + rel).parent_path());
  ASSERT_TRUE(writeFile(e.home() + "/" + rel, data));
}

void rename(EngineRunner& e, const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(e.home() + "/" + to).parent_path());
  fs::rename(e.home() + "/" + from, e.home() + "/" + to);
}

// A tree of files in folders, each named and filled after its place.
World manyFiles(int folders, int files) {
  World w;
  for (int d = 0; d < folders; ++d) {
    w.folders.insert("m" + std::to_string(d));
    for (int f = 0; f < files; ++f) {
      const std::string rel = "m" + std::to_string(d) + "/f" + std::to_string(f);
      w.files[rel] = "content of " + rel;
    }
  }
  return w;
}

std::vector<Story> stories() {
  const World many = manyFiles(4, 12);
  return {
      {"folders and files inside them, several levels deep",
       nullptr,
       [](EngineRunner& e) {
         put(e, "d/x", "x");
         put(e, "d/s/y", "y");
         put(e, "d/s/t/z", "z");
         put(e, "top", "top");
       },
       World{{{"d/x", "x"}, {"d/s/y", "y"}, {"d/s/t/z", "z"}, {"top", "top"}}, {"d", "d/s", "d/s/t"}}},
      {"a folder renamed while changes inside it are queued",
       [](EngineRunner& e) {
         put(e, "d/x", "x1");
         put(e, "d/y", "y");
       },
       [](EngineRunner& e) {
         put(e, "d/x", "x2");
         put(e, "d/z", "z");
         e.waitQueued(e.home() + "/d/z");
         rename(e, "d", "e");
         e.waitQueued(e.home() + "/e");
       },
       World{{{"e/x", "x2"}, {"e/y", "y"}, {"e/z", "z"}}, {"e"}}},
      {"a folder removed after adds inside it were queued",
       [](EngineRunner& e) {
         put(e, "d/x", "x");
         put(e, "keep", "k");
       },
       [](EngineRunner& e) {
         put(e, "d/n1", "n1");
         put(e, "d/s/n2", "n2");
         e.waitQueued(e.home() + "/d/s/n2");
         fs::remove_all(e.home() + "/d");
         e.waitQueued(e.home() + "/d");
       },
       World{{{"keep", "k"}}, {}}},
      {"a file moved into a new folder, then its old folder renamed and filled",
       [](EngineRunner& e) { put(e, "a/x", "x"); },
       [](EngineRunner& e) {
         fs::create_directories(e.home() + "/b");
         e.waitQueued(e.home() + "/b");
         rename(e, "a/x", "b/x");
         e.waitQueued(e.home() + "/b/x");
         rename(e, "a", "c");
         e.waitQueued(e.home() + "/c");
         put(e, "c/new", "new");
       },
       World{{{"b/x", "x"}, {"c/new", "new"}}, {"b", "c"}}},
      {"many independent files in a few new folders",
       nullptr,
       [many](EngineRunner& e) {
         for (const auto& [rel, content] : many.files) put(e, rel, content);
       },
       many},
  };
}

class SideBySideTest : public SyncFixture {
 protected:
  // Runs story on a fresh account and engine sending with workers; the
  // end state is checked against the story's.
  void run(const Story& story, size_t workers, int account) {
    const std::string login = "user" + std::to_string(account);
    ASSERT_TRUE(server_->admin({"account-add", login, kPassword}));
    EngineRunner& engine = addEngine(login);
    engine.setSendWorkers(workers);
    EngineSettings settings = settingsFor(engine);
    settings.loginId = login;
    engine.start(settings);
    ASSERT_FALSE(HasFatalFailure());
    engine.syncOnce();
    if (story.before) {
      story.before(engine);
      ASSERT_FALSE(HasFatalFailure());
      engine.syncOnce();
    }
    const size_t statusesBefore = loggedStatuses(engine.logFile()).size();
    story.change(engine);
    ASSERT_FALSE(HasFatalFailure());
    engine.syncOnce();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(engine.queue().count(), 0u) << "everything went in one cycle";
    const auto statuses = loggedStatuses(engine.logFile());
    for (size_t i = statusesBefore; i < statuses.size(); ++i)
      EXPECT_EQ(statuses[i].rfind("Waiting to", 0), std::string::npos) << statuses[i];
    RemoteClient remote(server_->url(), login, kPassword, path("server"));
    ASSERT_TRUE(remote.loggedIn()) << remote.error();
    // The journal holds, for every file, the FID and version the server has.
    for (const auto& [rel, content] : story.expected.files) {
      const auto entry = engine.journal().byPath(engine.home() + "/" + rel);
      const auto node = remote.node(rel);
      ASSERT_TRUE(entry && node) << rel;
      EXPECT_EQ(entry->fid, node->fid) << rel;
      EXPECT_EQ(entry->version, node->currentVersion) << rel;
    }
    engine.stop();

    EXPECT_EQ(LocalWorld(engine.home()), story.expected);
    EXPECT_EQ(ServerWorld(remote), story.expected);
  }
};

TEST_F(SideBySideTest, DependentChangesEndTheSameSentOneByOneOrSideBySide) {
  if (!runsHere()) return;
  startServer();
  ASSERT_FALSE(HasFatalFailure());
  int account = 0;
  for (const Story& story : stories()) {
    for (size_t workers : {size_t{1}, size_t{6}}) {
      SCOPED_TRACE(std::string(story.name) + ", " + std::to_string(workers) + " worker(s)");
      run(story, workers, account++);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_EQ(TrashWorld(), World{}) << "nothing went to the Trash";
}

TEST_F(SideBySideTest, AFirstPassDownloadsSideBySideEachInPlaceAndJournalled) {
  if (!runsHere()) return;
  startServer();
  ASSERT_FALSE(HasFatalFailure());
  connectRemote();
  World server = manyFiles(5, 16);
  for (const std::string& folder : server.folders) ASSERT_GT(remote_->createFolder("", folder), 0);
  for (const auto& [rel, content] : server.files) {
    const size_t cut = rel.find('/');
    ASSERT_GT(remote_->publish(rel.substr(0, cut), rel.substr(cut + 1), content), 0) << remote_->error();
  }
  // A local file where one of them arrives, with other content.
  ASSERT_TRUE(writeFile(local("m2/f7"), "mine"));
  writeSettings();
  startEngine(engineSettings());
  ASSERT_FALSE(HasFatalFailure());
  syncOnce();
  syncOnce();  // the local copy set aside goes up
  ASSERT_FALSE(HasFatalFailure());

  World expected = server;
  expected.files["m2/f7 (conflicted copy)"] = "mine";
  EXPECT_EQ(Unstamped(LocalWorld(home())), expected) << "every file in place, no staging file left";
  EXPECT_EQ(Unstamped(ServerWorld(*remote_)), expected);
  for (const auto& [rel, content] : server.files) {
    const auto entry = journal().byPath(local(rel));
    const auto node = remote_->node(rel);
    ASSERT_TRUE(entry && node) << rel;
    EXPECT_EQ(entry->fid, node->fid) << rel;
    EXPECT_EQ(entry->version, node->currentVersion) << rel;
  }
  EXPECT_EQ(TrashWorld(), World{});
}

}  // namespace
}  // namespace vxa::test
