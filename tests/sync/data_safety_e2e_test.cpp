// Every way the engine used to lose a user's file, one row each, against a
// real vxa-server: each row plays a user's story (with engine restarts where
// the story has them) and then asserts where every byte of every file is:
// the home folder, the server's tree and the Trash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine_fixture.h"
#include "platform/file_attributes.h"
#include "sync/local_name.h"
#include "world.h"

namespace vxa::test {
namespace {

struct Story;

class SafetyTest : public SyncFixture, public ::testing::WithParamInterface<const Story*> {
 public:
  // The stories below play through these.
  using SyncFixture::connectRemote;
  using SyncFixture::countLogged;
  using SyncFixture::engineSettings;
  using SyncFixture::journal;
  using SyncFixture::kLogin;
  using SyncFixture::kPassword;
  using SyncFixture::local;
  using SyncFixture::logFile;
  using SyncFixture::main_;
  using SyncFixture::path;
  using SyncFixture::queue;
  using SyncFixture::remote_;
  using SyncFixture::server_;
  using SyncFixture::settingsFor;
  using SyncFixture::startEngine;
  using SyncFixture::startServer;
  using SyncFixture::stopEngine;
  using SyncFixture::syncOnce;
  using SyncFixture::ui_;
  using SyncFixture::uploadLocal;
  using SyncFixture::waitQueued;
  using SyncFixture::writeSettings;

  // Stops the engine, runs what the user does meanwhile, starts it again.
  void whileStopped(const std::function<void()>& offline) {
    stopEngine();
    offline();
    startEngine(engineSettings());
  }
  // Syncs until nothing is queued (at most a few cycles).
  void settle() {
    for (int i = 0; i < 4; ++i) {
      syncOnce();
      if (HasFatalFailure() || queue().count() == 0) return;
    }
  }
  // Requests a cycle and waits until it reached the sending of local
  // changes, whether or not it could log in for it.
  void syncAttempt() {
    const size_t before = countLogged("Processing file events");
    main_.requests().sync.set();
    ASSERT_TRUE(waitFor([&] { return countLogged("Processing file events") > before; }, std::chrono::seconds(90)));
  }
  int32_t fidOf(const std::string& rel) {
    auto n = remote_->node(rel);
    return n ? n->fid : -1;
  }
};

// m0.txt ... m<count-1>.txt: a file's content is its number.
World numberedFiles(int from, int to) {
  World w;
  for (int i = from; i < to; ++i) w.files["m" + std::to_string(i) + ".txt"] = std::to_string(i);
  return w;
}

// 30 files in step, then 25 of them deleted at once, here or on the server.
void thirtyInStep(SafetyTest& t) {
  for (const auto& [name, content] : numberedFiles(0, 30).files) writeFile(t.local(name), content);
  t.waitQueued(t.local("m29.txt"));
  t.settle();
}
void deleteMostHere(SafetyTest& t) {
  thirtyInStep(t);
  for (int i = 0; i < 25; ++i) ::unlink(t.local("m" + std::to_string(i) + ".txt").c_str());
  t.waitQueued(t.local("m24.txt"));
}
void deleteMostOnTheServer(SafetyTest& t) {
  thirtyInStep(t);
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(t.remote_->remove("m" + std::to_string(i) + ".txt"));
}

// a.txt ("A") and b.txt ("B"), both in step with the server.
void syncedAAndB(SafetyTest& t) {
  t.uploadLocal(t.local("a.txt"), "A");
  t.uploadLocal(t.local("b.txt"), "B");
}

// Work/draft.txt ("in step") in step with the server, and other.txt beside
// it, so that the server's tree is not empty once Work is deleted there.
constexpr char kOther[] = "keeps the server's tree from being empty";
void syncedWorkFolder(SafetyTest& t) {
  t.uploadLocal(t.local("Work/draft.txt"), "in step");
  t.uploadLocal(t.local("other.txt"), kOther);
}

// After "mv -f b.txt a.txt" over a synced a.txt ("A") with b.txt ("B"):
// a.txt's versions on the server end with "B" and still hold "A".
void expectReplacedContentKept(SafetyTest& t) {
  const auto versions = t.remote_->versions("a.txt");
  EXPECT_NE(std::find(versions.begin(), versions.end(), "A"), versions.end()) << "a.txt's old content is kept";
  EXPECT_EQ(versions.empty() ? "" : versions.back(), "B");
}

struct Story {
  const char* name;
  std::function<void(SafetyTest&)> play;
  World home;
  World trash;
  // What the server holds when it is not what the home folder holds.
  std::optional<World> server = std::nullopt;
};

World files(std::map<std::string, std::string> f, std::set<std::string> folders = {}) {
  return World{std::move(f), std::move(folders)};
}

const Story kStories[] = {
    {"ChangesMadeWhileTheEngineWasNotRunningAreSent",
     [](SafetyTest& t) {
       t.uploadLocal(t.local("a.txt"), "A");
       writeFile(t.local("b.txt"), "B");
       writeFile(t.local("c.txt"), "C");
       t.uploadLocal(t.local("d.txt"), "D");
       const int32_t a = t.fidOf("a.txt"), c = t.fidOf("c.txt");
       t.whileStopped([&] {
         writeFile(t.local("n.txt"), "N");
         writeFile(t.local("F/f.txt"), "F");
         ::rename(t.local("a.txt").c_str(), t.local("a2.txt").c_str());
         ::unlink(t.local("b.txt").c_str());
         writeFile(t.local("c.txt"), "C two");
       });
       t.settle();
       EXPECT_EQ(t.fidOf("a2.txt"), a) << "the rename keeps the file's identity";
       EXPECT_EQ(t.fidOf("c.txt"), c);
       EXPECT_EQ(t.remote_->versions("c.txt"), (std::vector<std::string>{"C", "C two"}));
     },
     files({{"a2.txt", "A"}, {"c.txt", "C two"}, {"d.txt", "D"}, {"n.txt", "N"}, {"F/f.txt", "F"}}, {"F"}),
     {}},

    {"AFirstStartOverAFullFolderAdoptsTheSameAndKeepsBothOfTheDifferent",
     [](SafetyTest& t) {
       t.startServer();
       t.connectRemote();
       ASSERT_GT(t.remote_->publish("", "same.txt", "same bytes"), 0);
       ASSERT_GT(t.remote_->publish("", "diff.txt", "server's"), 0);
       const int32_t same = t.fidOf("same.txt");
       writeFile(t.local("same.txt"), "same bytes");
       writeFile(t.local("diff.txt"), "mine");
       writeFile(t.local("only.txt"), "only here");
       writeFile(t.local("G/g.txt"), "in a folder");
       t.writeSettings();
       t.startEngine(t.engineSettings());
       t.settle();
       EXPECT_EQ(t.fidOf("same.txt"), same);
       EXPECT_EQ(t.remote_->versions("same.txt").size(), 1u) << "adopted without a transfer";
     },
     files({{"same.txt", "same bytes"},
            {"diff.txt", "server's"},
            {"diff (conflicted copy).txt", "mine"},
            {"only.txt", "only here"},
            {"G/g.txt", "in a folder"}},
           {"G"}),
     {}},

    {"AFolderRenamedRightAfterAStartKeepsItsIdentity",
     [](SafetyTest& t) {
       writeFile(t.local("Docs/x.txt"), "x");
       t.uploadLocal(t.local("Docs/y.txt"), "y");
       const int32_t docs = t.fidOf("Docs"), x = t.fidOf("Docs/x.txt");
       t.stopEngine();
       t.startEngine(t.engineSettings());
       ASSERT_EQ(::rename(t.local("Docs").c_str(), t.local("Papers").c_str()), 0);
       t.waitQueued(t.local("Papers"));
       t.settle();
       EXPECT_EQ(t.fidOf("Papers"), docs);
       EXPECT_EQ(t.fidOf("Papers/x.txt"), x);
     },
     files({{"Papers/x.txt", "x"}, {"Papers/y.txt", "y"}}, {"Papers"}),
     {}},

    // The file servlet's error answers begin with "EXCEPTION"; so may a file.
    {"FilesThatBeginWithTheWordOfAnErrorGoBothWays",
     [](SafetyTest& t) {
       writeFile(t.local("up.txt"), "EXCEPTION is only the first word here");
       ASSERT_GT(t.remote_->publish("", "down.txt", "EXCEPTION in thread main"), 0);
       t.settle();
       t.settle();
     },
     files({{"up.txt", "EXCEPTION is only the first word here"}, {"down.txt", "EXCEPTION in thread main"}}),
     {}},

    {"NamesWithoutADotAreSyncedLikeAnyOther",
     [](SafetyTest& t) {
       writeFile(t.local("README"), "read me");
       writeFile(t.local("bin/run"), "#!/bin/sh");
       t.uploadLocal(t.local("Makefile"), "all:");
       t.settle();
       t.settle();
     },
     files({{"README", "read me"}, {"bin/run", "#!/bin/sh"}, {"Makefile", "all:"}}, {"bin"}),
     {}},

    {"AnUploadThatFailsStaysQueuedAndGoesUpLater",
     [](SafetyTest& t) {
       t.server_->stop();
       writeFile(t.local("while-down.txt"), "kept");
       t.waitQueued(t.local("while-down.txt"));
       t.syncAttempt();  // the server is away: nothing can be sent
       EXPECT_TRUE(t.queue().namesPath(t.local("while-down.txt")));
       ASSERT_TRUE(t.server_->start());
       t.settle();
     },
     files({{"while-down.txt", "kept"}}), {}},

    {"AFileTheUserChoseNotToSendIsKeptHereOnly",
     [](SafetyTest& t) {
       ASSERT_TRUE(t.server_->admin({"account-add", SafetyTest::kLogin, SafetyTest::kPassword, "--quota", "10"}));
       writeFile(t.local("large.txt"), std::string(11, 'L'));
       t.waitQueued(t.local("large.txt"));
       t.ui_.scriptAnswer(MessageResult::No);  // keep it queued
       t.syncOnce();
       EXPECT_TRUE(t.queue().namesPath(t.local("large.txt")));
       t.ui_.scriptAnswer(MessageResult::Yes);  // now ignore it
       t.syncOnce();
       t.settle();
       EXPECT_FALSE(t.remote_->node("large.txt"));
       EXPECT_TRUE(t.journal().localOnly(t.local("large.txt")));
     },
     // The server has nothing of it, yet it is not moved to the Trash.
     files({{"large.txt", std::string(11, 'L')}}), {}, World{}},

    {"AServerRenameOntoAnUnsentLocalFileKeepsBoth",
     [](SafetyTest& t) {
       ASSERT_GT(t.remote_->publish("", "s.txt", "server's"), 0);
       t.syncOnce();
       writeFile(t.local("t.txt"), "mine, not sent yet");
       t.waitQueued(t.local("t.txt"));
       ASSERT_TRUE(t.remote_->rename("s.txt", "t.txt"));
       t.settle();
     },
     files({{"t.txt", "mine, not sent yet"}, {"t (conflicted copy).txt", "server's"}}), {}},

    // mv -f b.txt a.txt over a synced a.txt: the user replaced a.txt with
    // b.txt's file. Here only that file is left; the server keeps a.txt's
    // old content among the versions of a.txt.
    {"ALocalRenameOverASyncedFileKeepsTheReplacedContentOnTheServer",
     [](SafetyTest& t) {
       syncedAAndB(t);
       ASSERT_EQ(::rename(t.local("b.txt").c_str(), t.local("a.txt").c_str()), 0);
       t.waitQueued(t.local("a.txt"));
       t.settle();
       expectReplacedContentKept(t);
     },
     files({{"a.txt", "B"}}), {}},

    {"ALocalRenameOverASyncedFileWhileStoppedKeepsTheReplacedContentOnTheServer",
     [](SafetyTest& t) {
       syncedAAndB(t);
       t.whileStopped([&] { ASSERT_EQ(::rename(t.local("b.txt").c_str(), t.local("a.txt").c_str()), 0); });
       t.settle();
       expectReplacedContentKept(t);
     },
     files({{"a.txt", "B"}}), {}},

    // Renames onto a place another synced file just left, all within one
    // burst of notifications: no byte is lost and nothing is replaced on
    // the server.
    {"TwoSyncedFilesSwappedThroughAThirdNameAreTwoEditsInPlace",
     [](SafetyTest& t) {
       syncedAAndB(t);
       const int32_t a = t.fidOf("a.txt"), b = t.fidOf("b.txt");
       ASSERT_EQ(::rename(t.local("a.txt").c_str(), t.local("c.txt").c_str()), 0);
       ASSERT_EQ(::rename(t.local("b.txt").c_str(), t.local("a.txt").c_str()), 0);
       ASSERT_EQ(::rename(t.local("c.txt").c_str(), t.local("b.txt").c_str()), 0);
       t.waitQueued(t.local("b.txt"));
       t.settle();
       // Seen as two edits in place: each name keeps its file on the server,
       // with the other's content as its new version.
       EXPECT_EQ(t.fidOf("a.txt"), a);
       EXPECT_EQ(t.fidOf("b.txt"), b);
       EXPECT_EQ(t.remote_->versions("a.txt"), (std::vector<std::string>{"A", "B"}));
       EXPECT_EQ(t.remote_->versions("b.txt"), (std::vector<std::string>{"B", "A"}));
     },
     files({{"a.txt", "B"}, {"b.txt", "A"}}), {}},

    {"ASyncedFileRenamedAwayAndAnotherRenamedIntoItsPlace",
     [](SafetyTest& t) {
       syncedAAndB(t);
       ASSERT_EQ(::rename(t.local("a.txt").c_str(), t.local("c.txt").c_str()), 0);
       ASSERT_EQ(::rename(t.local("b.txt").c_str(), t.local("a.txt").c_str()), 0);
       t.waitQueued(t.local("c.txt"));
       t.settle();
       const auto versions = t.remote_->versions("a.txt");
       EXPECT_NE(std::find(versions.begin(), versions.end(), "A"), versions.end());
     },
     files({{"a.txt", "B"}, {"c.txt", "A"}}), {}},

    {"ARemoteEditBeatsALocalDelete",
     [](SafetyTest& t) {
       writeFile(t.local("G/edited.txt"), "v1");
       writeFile(t.local("G/plain.txt"), "p");
       t.uploadLocal(t.local("e.txt"), "v1");
       ::unlink(t.local("e.txt").c_str());
       std::filesystem::remove_all(t.local("G"));
       t.waitQueued(t.local("e.txt"));
       t.waitQueued(t.local("G"));
       ASSERT_TRUE(t.remote_->publishVersion("e.txt", "v2 from elsewhere"));
       ASSERT_TRUE(t.remote_->publishVersion("G/edited.txt", "v2 in G"));
       t.settle();
       t.settle();
     },
     // The edited files come back; the unchanged one goes on the server too.
     files({{"e.txt", "v2 from elsewhere"}, {"G/edited.txt", "v2 in G"}}, {"G"}), {}},

    {"AFolderDeletedHereKeepsWhatTheServerMovedIntoIt",
     [](SafetyTest& t) {
       writeFile(t.local("D/x.txt"), "x");
       t.uploadLocal(t.local("r.txt"), "r");
       std::filesystem::remove_all(t.local("D"));
       t.waitQueued(t.local("D"));
       ASSERT_TRUE(t.remote_->move("r.txt", "D"));
       writeFile(t.local("r.txt"), "r edited here");
       t.waitQueued(t.local("r.txt"));
       t.settle();
     },
     // The user deleted D with x.txt in it, not the file another machine
     // moved into it since: that one stays, with the edit made here.
     files({{"D/r.txt", "r edited here"}}, {"D"}), {}},

    {"ASecondSaveWithinTheSameSecondIsSent",
     [](SafetyTest& t) {
       t.uploadLocal(t.local("s.txt"), "one");
       writeFile(t.local("s.txt"), "two");
       t.waitQueued(t.local("s.txt"));
       t.syncOnce();
       struct stat first {};
       ::stat(t.local("s.txt").c_str(), &first);
       writeFile(t.local("s.txt"), "six");  // same size, same second
       // The same second: only the nanoseconds of the write time differ.
       struct timespec times[2] = {{0, UTIME_OMIT}, {first.st_mtim.tv_sec, first.st_mtim.tv_nsec + 1}};
       if (times[1].tv_nsec >= 1000000000) times[1].tv_nsec = first.st_mtim.tv_nsec - 1;
       ::utimensat(AT_FDCWD, t.local("s.txt").c_str(), times, 0);
       t.waitQueued(t.local("s.txt"));
       t.settle();
     },
     files({{"s.txt", "six"}}), {}},

    {"AFolderRenamedJustBeforeAPassIsNotBroughtBack",
     [](SafetyTest& t) {
       for (int i = 0; i < 300; ++i) writeFile(t.local("Big/f" + std::to_string(i) + ".txt"), std::to_string(i));
       t.waitQueued(t.local("Big/f299.txt"));
       t.settle();
       const int32_t big = t.fidOf("Big");
       ASSERT_EQ(::rename(t.local("Big").c_str(), t.local("Bigger").c_str()), 0);
       t.syncOnce();  // at once: the watcher may not have queued the rename yet
       t.settle();
       EXPECT_EQ(t.fidOf("Bigger"), big);
     },
     [] {
       World w;
       for (int i = 0; i < 300; ++i) w.files["Bigger/f" + std::to_string(i) + ".txt"] = std::to_string(i);
       w.folders = {"Bigger"};
       return w;
     }(),
     {}},

    {"AFolderMovedIntoANewFolderLandsInsideIt",
     [](SafetyTest& t) {
       ASSERT_EQ(::mkdir(t.local("E").c_str(), 0755), 0);
       t.waitQueued(t.local("E"));
       t.settle();
       const int32_t e = t.fidOf("E");
       ASSERT_EQ(::mkdir(t.local("N").c_str(), 0755), 0);
       ASSERT_EQ(::rename(t.local("E").c_str(), t.local("N/E").c_str()), 0);
       t.waitQueued(t.local("N/E"));
       t.settle();
       EXPECT_EQ(t.fidOf("N/E"), e);
       // Nothing became a top-level folder outside the account's root.
       auto top = t.remote_->client().getChildNodes(0);
       ASSERT_TRUE(top);
       EXPECT_EQ(top->size(), 2u);  // the root folder and the end record
     },
     files({}, {"N", "N/E"}), {}},

    {"ADownloadTheServerCountsAsHeldIsFetchedUntilItIsHere",
     [](SafetyTest& t) {
       t.uploadLocal(t.local("h.txt"), "old");
       ASSERT_TRUE(t.remote_->publishVersion("h.txt", "new"));
       // The engine's machine fetches the version but never stores it (as
       // after a full disk): the server counts it as held by that machine.
       const std::string machine = t.settingsFor(t.main_).machineId;
       RemoteClient sameMachine(t.server_->address(), SafetyTest::kLogin, SafetyTest::kPassword, t.path("server"));
       ASSERT_TRUE(sameMachine.client().loginUser(SafetyTest::kLogin, SafetyTest::kPassword, machine));
       ASSERT_EQ(sameMachine.content("h.txt"), "new");
       // Held once the download's connection closed cleanly, just after.
       ASSERT_TRUE(waitFor([&] {
         auto node = sameMachine.node("h.txt");
         return node && node->upToDate;
       }));
       t.settle();
     },
     files({{"h.txt", "new"}}), {}},

    {"PeriodicCyclesGoOnAfterCyclesThatCouldNotLogIn",
     [](SafetyTest& t) {
       t.stopEngine();
       t.server_->stop();
       t.main_.setSyncPeriod(std::chrono::seconds(1));
       t.startEngine(t.engineSettings());
       writeFile(t.local("later.txt"), "goes up when the server is back");
       t.waitQueued(t.local("later.txt"));
       // Two periodic cycles find no server...
       const size_t attempts = t.countLogged("Processing file events");
       ASSERT_TRUE(waitFor([&] { return t.countLogged("Processing file events") >= attempts + 2; }));
       ASSERT_TRUE(t.server_->start());
       // ...and the next ones go on by themselves once it is back.
       ASSERT_TRUE(waitFor([&] { return t.remote_->node("later.txt").has_value(); }, std::chrono::seconds(60)));
     },
     files({{"later.txt", "goes up when the server is back"}}), {}},

    {"WithAutoSyncAChangeThatCouldNotBeSentIsSentAgainLater",
     [](SafetyTest& t) {
       t.stopEngine();
       t.server_->stop();
       EngineSettings settings = t.engineSettings();
       settings.autoSync = true;
       t.startEngine(settings);
       writeFile(t.local("auto.txt"), "sent after a back-off");
       t.waitQueued(t.local("auto.txt"));
       ASSERT_TRUE(waitFor([&] { return t.countLogged("Logging in user alice FAILED") >= 3; }));
       ASSERT_TRUE(t.server_->start());
       ASSERT_TRUE(waitFor([&] { return t.remote_->node("auto.txt").has_value(); }, std::chrono::seconds(90)));
       ASSERT_TRUE(waitFor([&] { return t.queue().count() == 0; }));
       // The rest of the story runs without AutoSync, with cycles.
       t.stopEngine();
       t.startEngine(t.engineSettings());
     },
     files({{"auto.txt", "sent after a back-off"}}), {}},

    {"AMassDeleteOnTheServerIsKeptWhenTheUserSaysSo",
     [](SafetyTest& t) {
       deleteMostOnTheServer(t);
       if (::testing::Test::HasFatalFailure()) return;
       t.syncOnce();  // asks; nobody scripted an answer: the first, keep
       ASSERT_EQ(t.ui_.count("choice"), 1u);
       EXPECT_NE(t.ui_.texts("choice")[0].find("25 of the 30 items"), std::string::npos) << t.ui_.texts("choice")[0];
     },
     numberedFiles(0, 30),
     {}},

    {"AMassDeleteOnTheServerGoesToTheTrashWhenTheUserSaysSo",
     [](SafetyTest& t) {
       deleteMostOnTheServer(t);
       if (::testing::Test::HasFatalFailure()) return;
       t.ui_.scriptChoice(1);
       t.syncOnce();
     },
     numberedFiles(25, 30),
     numberedFiles(0, 25)},

    {"AMassDeleteHereIsUndoneFromTheServerWhenTheUserSaysSo",
     [](SafetyTest& t) {
       // As when the disk under the home folder is not there: most of it is gone.
       deleteMostHere(t);
       t.syncOnce();  // asks; nobody scripted an answer: the first, keep them on the server
       ASSERT_EQ(t.ui_.count("choice"), 1u);
       EXPECT_NE(t.ui_.texts("choice")[0].find("25 of the 30 items"), std::string::npos) << t.ui_.texts("choice")[0];
       t.settle();  // they come back
     },
     numberedFiles(0, 30),
     {}},

    {"AMassDeleteHereGoesToTheServerWhenTheUserSaysSo",
     [](SafetyTest& t) {
       deleteMostHere(t);
       t.ui_.scriptChoice(1);
       t.syncOnce();
     },
     numberedFiles(25, 30),
     {}},

    {"AnEmptiedServerIsNotMirroredWithoutAsking",
     [](SafetyTest& t) {
       writeFile(t.local("one.txt"), "1");
       t.uploadLocal(t.local("F/two.txt"), "2");
       ASSERT_TRUE(t.remote_->remove("one.txt"));
       ASSERT_TRUE(t.remote_->remove("F"));
       t.syncOnce();  // asked even for two items: the server's tree is empty
       EXPECT_EQ(t.ui_.count("choice"), 1u);
     },
     files({{"one.txt", "1"}, {"F/two.txt", "2"}}, {"F"}), {}},

    {"DeletedOnTheServerGoesToTheTrashOnlyWhenUnchangedHere",
     [](SafetyTest& t) {
       writeFile(t.local("keep.txt"), "edited here later");
       writeFile(t.local("drop.txt"), "unchanged");
       t.uploadLocal(t.local("stay.txt"), "s");
       ASSERT_TRUE(t.remote_->remove("keep.txt"));
       ASSERT_TRUE(t.remote_->remove("drop.txt"));
       writeFile(t.local("keep.txt"), "edited here");
       t.waitQueued(t.local("keep.txt"));
       t.settle();
     },
     files({{"keep.txt", "edited here"}, {"stay.txt", "s"}}), files({{"drop.txt", "unchanged"}})},

    // Items the engine never sends were never in step with the server, so a
    // folder deleted there keeps them: only the synced file goes to the
    // Trash, and the folder is sent again (without them).
    {"AFolderDeletedOnTheServerKeepsWhatWasNeverSent",
     [](SafetyTest& t) {
       syncedWorkFolder(t);
       t.whileStopped([&] {
         writeFile(t.local("Work/~notes.txt"), "a name that is never sent");
         writeFile(t.local("Work/scratch.txt"), "temporary");
         ASSERT_TRUE(setFileAttributes(t.local("Work/scratch.txt"), kFileAttributeTemporary));
         writeFile(t.local("Work/Sys/inside.txt"), "in a system folder");
         ASSERT_TRUE(setFileAttributes(t.local("Work/Sys"), kFileAttributeDirectory | kFileAttributeSystem));
         ASSERT_EQ(::symlink("~notes.txt", t.local("Work/link").c_str()), 0);
       });
       t.settle();
       ASSERT_FALSE(t.remote_->node("Work/scratch.txt"));
       ASSERT_TRUE(t.remote_->remove("Work"));
       t.settle();
       struct stat st {};
       ASSERT_EQ(::lstat(t.local("Work/link").c_str(), &st), 0);
       EXPECT_TRUE(S_ISLNK(st.st_mode));
       size_t told = 0;
       for (const std::string& s : loggedStatuses(t.logFile()))
         told += s.find("deleted on server but holding items that are never sent") != std::string::npos;
       EXPECT_EQ(told, 1u);
     },
     files({{"other.txt", kOther},
            {"Work/~notes.txt", "a name that is never sent"},
            {"Work/scratch.txt", "temporary"},
            {"Work/Sys/inside.txt", "in a system folder"}},  // and the link, checked above
           {"Work", "Work/Sys"}),
     files({{"draft.txt", "in step"}}), files({{"other.txt", kOther}}, {"Work"})},

    // A file manager's folder settings and a download the engine left
    // unfinished are not the user's content: the folder goes whole.
    {"AFolderDeletedOnTheServerGoesWithItsFolderSettingsAndStagingFiles",
     [](SafetyTest& t) {
       syncedWorkFolder(t);
       t.whileStopped([&] {
         writeFile(t.local("Work/.directory"), "[Desktop Entry]\nIcon=folder-red\n");
         writeFile(t.local("Work/" + DownloadStagingName("draft.txt")), "half a download");
       });
       t.settle();
       ASSERT_TRUE(t.remote_->remove("Work"));
       t.settle();
     },
     files({{"other.txt", kOther}}),
     files({{"Work/draft.txt", "in step"},
            {"Work/.directory", "[Desktop Entry]\nIcon=folder-red\n"},
            {"Work/" + DownloadStagingName("draft.txt"), "half a download"}},
           {"Work"})},
};

TEST_P(SafetyTest, EveryByteEndsUpWhereItBelongs) {
  if (!runsHere()) return;
  const Story& story = *GetParam();
  const bool freshStart = std::string(story.name).rfind("AFirstStart", 0) == 0;
  if (!freshStart) {
    startAll();
    ASSERT_FALSE(HasFatalFailure());
  }
  story.play(*this);
  ASSERT_FALSE(HasFatalFailure());
  settle();
  EXPECT_EQ(Unstamped(LocalWorld(home())), story.home);
  EXPECT_EQ(Unstamped(ServerWorld(*remote_)), story.server.value_or(story.home));
  EXPECT_EQ(Unstamped(TrashWorld()), story.trash);
  std::string left;
  for (const FileEvent& e : queue().events())
    left += std::to_string(e.kind) + " " + e.path + (e.secondPath.empty() ? "" : " from " + e.secondPath) + "\n";
  EXPECT_EQ(queue().count(), 0u) << left;
}

std::vector<const Story*> allStories() {
  std::vector<const Story*> out;
  for (const Story& s : kStories) out.push_back(&s);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Stories, SafetyTest, ::testing::ValuesIn(allStories()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace vxa::test
