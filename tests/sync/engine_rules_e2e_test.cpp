// What the engine does when a change cannot be sent, when both sides changed,
// and how requests reach it while it works.
#include <cstdlib>

#include "engine_fixture.h"
#include "localfs/file_event_file.h"
#include "platform/file_attributes.h"
#include "platform/trash.h"

namespace vxa::test {
namespace {

class RulesTest : public SyncFixture {
 protected:
  // A queue file as an earlier run of the engine left it.
  void leaveQueue(const std::vector<FileEvent>& events) {
    std::filesystem::create_directories(std::filesystem::path(queueFile()).parent_path());
    ASSERT_TRUE(SaveFileEvents(queueFile(), FileEventList(events.begin(), events.end())));
  }
  // An engine whose queue, left by an earlier run, starts with a change
  // that cannot be sent (its file big.txt is larger than the quota left),
  // followed by `then` (by default the add of present.txt, which can be
  // sent); the user's answer to the prompt is scripted.
  void startWithAnUnsendableChangeFirst(MessageResult answer, std::vector<FileEvent> then = {}) {
    startServer({"--quota", "100"});
    if (HasFatalFailure()) return;
    writeSettings();
    writeFile(local("big.txt"), std::string(101, 'b'));
    writeFile(local("present.txt"), "here");
    if (then.empty()) then = {{local("present.txt"), "", FileEventKind::AddFile}};
    then.insert(then.begin(), {local("big.txt"), "", FileEventKind::AddFile});
    leaveQueue(then);
    startEngine(engineSettings());
    if (HasFatalFailure()) return;
    EXPECT_EQ(queue().count(), then.size());
    ui_.scriptAnswer(answer);
    syncOnce();
    connectRemote();
  }
  static constexpr const char* kPrompt = "An error occured while sending file changes to server\n\n";
};

// The queue lives in the user's state folder; the one an earlier build left
// in the install folder moves there at start and its changes are sent.
TEST_F(RulesTest, TheQueueAnEarlierBuildLeftInTheInstallFolderMovesToTheStateFolder) {
  if (!runsHere()) return;
  startServer();
  ASSERT_FALSE(HasFatalFailure());
  writeSettings();
  writeFile(local("left.txt"), "left behind");
  const std::string former = path("install/utils/fileEvents.roo");
  std::filesystem::create_directories(path("install/utils"));
  ASSERT_TRUE(SaveFileEvents(former, {{local("left.txt"), "", FileEventKind::AddFile}}));
  startEngine(engineSettings());
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(std::filesystem::exists(former));
  EXPECT_EQ(countLogged("Moved the event queue from " + former + " to " + queueFile()), 1u);
  EXPECT_TRUE(queue().namesPath(local("left.txt")));
  syncOnce();
  connectRemote();
  EXPECT_EQ(remote_->content("left.txt"), "left behind");
  EXPECT_EQ(readFile(queueFile()), "");
}

TEST_F(RulesTest, AFileOverQuotaIsRefusedWithTheAccountDialog) {
  if (!runsHere()) return;
  startAll({"--quota", "100"});
  ASSERT_FALSE(HasFatalFailure());
  uploadLocal(local("small.txt"), std::string(100, 's'));  // exactly what is left: allowed
  ASSERT_TRUE(remote_->node("small.txt"));

  writeFile(local("big.txt"), std::string(101, 'b'));
  waitQueued(local("big.txt"));
  ui_.scriptAnswer(MessageResult::No);
  syncOnce();
  EXPECT_FALSE(remote_->node("big.txt"));
  EXPECT_EQ(countLogged("Cannot publish, " + local("big.txt") + " over quota"), 1u);
  const auto dialogs = ui_.texts("errorDialog");
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.back(),
            "Corvane Nimbrel account expired or at full capacity|https://account.example/|View Account Details...");
  // The prompt named the change; the change stays queued.
  const auto boxes = ui_.texts("messageBox");
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_NE(boxes[boxes.size() - 2].find("Unable to add file " + local("big.txt")), std::string::npos);
  EXPECT_TRUE(queue().namesPath(local("big.txt")));
}

// One round of sends asks for the account once and counts the space each
// publish takes; a file is refused only when a fresh answer of the server
// says it does not fit.
TEST_F(RulesTest, ARoundCountsTheQuotaItUsesAndRefusesOnlyOnTheServersWord) {
  if (!runsHere()) return;
  startAll({"--quota", "100"});
  ASSERT_FALSE(HasFatalFailure());
  // Three files of 40 bytes in one round: only two fit, which the engine
  // knows before sending the third. They go side by side, so which one is
  // the third is the order their sends reach the count.
  const std::vector<std::string> names{"a.txt", "b.txt", "c.txt"};
  for (const std::string& name : names) {
    writeFile(local(name), std::string(40, name[0]));
    waitQueued(local(name));
  }
  ui_.scriptAnswer(MessageResult::Yes);  // the one that does not fit is kept here only
  syncOnce();
  std::vector<std::string> sent, refused;
  for (const std::string& name : names) {
    const std::string here = std::string(40, name[0]);
    EXPECT_EQ(readFile(local(name)), here) << name;
    if (remote_->node(name)) {
      EXPECT_EQ(remote_->content(name), here) << name;
      sent.push_back(name);
    } else {
      refused.push_back(name);
    }
    EXPECT_EQ(countLogged("Publishing " + local(name) + " Failed"), 0u) << name;
  }
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(countLogged("Cannot publish, " + local(refused[0]) + " over quota"), 1u);

  // One of them deleted, then d.txt of 50 bytes: the engine does not count
  // the space a deletion frees, so d.txt seems not to fit; the server's
  // fresh answer says it does.
  ASSERT_TRUE(std::filesystem::remove(local(sent[0])));
  waitQueued(local(sent[0]));
  writeFile(local("d.txt"), std::string(50, 'd'));
  waitQueued(local("d.txt"));
  syncOnce();
  EXPECT_FALSE(remote_->node(sent[0]));
  EXPECT_EQ(remote_->content("d.txt"), std::string(50, 'd'));
  EXPECT_EQ(countLogged("Cannot publish, " + local("d.txt") + " over quota"), 0u);
  EXPECT_EQ(queue().count(), 0u);
  EXPECT_EQ(readFile(local(refused[0])), std::string(40, refused[0][0]));
}

TEST_F(RulesTest, AnExpiredAccountIsRefusedWithTheAccountDialog) {
  if (!runsHere()) return;
  startAll({"--expires", "2001-01-01"});
  ASSERT_FALSE(HasFatalFailure());
  writeFile(local("late.txt"), "late");
  waitQueued(local("late.txt"));
  ui_.scriptAnswer(MessageResult::No);
  engineRequests().sync.set();
  ASSERT_TRUE(waitFor([&] { return ui_.count("messageBox") >= 2; }));
  const auto dialogs = ui_.texts("errorDialog");
  bool accountDialog = false;
  for (const auto& d : dialogs) accountDialog = accountDialog || d.rfind("Corvane Nimbrel account expired", 0) == 0;
  EXPECT_TRUE(accountDialog) << ::testing::PrintToString(dialogs);
  EXPECT_TRUE(waitFor([&] { return countLogged("User account expired") >= 1; }));
  EXPECT_TRUE(queue().namesPath(local("late.txt")));
}

// Changes sent side by side are all refused by an expired account: the
// account dialog comes once, and so does the question (answered "no").
TEST_F(RulesTest, AnExpiredAccountIsShownOnceForChangesSentTogether) {
  if (!runsHere()) return;
  startAll({"--expires", "2001-01-01"});
  ASSERT_FALSE(HasFatalFailure());
  for (int i = 0; i < 5; ++i) writeFile(local("late" + std::to_string(i) + ".txt"), "late");
  for (int i = 0; i < 5; ++i) waitQueued(local("late" + std::to_string(i) + ".txt"));
  ui_.scriptAnswer(MessageResult::No);
  syncOnce();
  size_t accountDialogs = 0;
  for (const auto& d : ui_.texts("errorDialog")) accountDialogs += d.rfind("Corvane Nimbrel account expired", 0) == 0;
  EXPECT_EQ(accountDialogs, 1u);
  EXPECT_EQ(ui_.count("messageBox"), 2u) << "one question and its answer's note";
  EXPECT_EQ(queue().count(), 5u);
}

// With AutoSync there are no cycles: each round of sending shows the
// account's refusal again (the retry comes 15 s after the first round).
TEST_F(RulesTest, WithAutoSyncAnExpiredAccountIsShownAgainAtTheRetry) {
  if (!runsHere()) return;
  startServer({"--expires", "2001-01-01"});
  ASSERT_FALSE(HasFatalFailure());
  writeSettings();
  EngineSettings settings = engineSettings();
  settings.autoSync = true;
  startEngine(settings);
  auto accountDialogs = [&] {
    size_t n = 0;
    for (const auto& d : ui_.texts("errorDialog")) n += d.rfind("Corvane Nimbrel account expired", 0) == 0;
    return n;
  };
  ui_.scriptAnswer(MessageResult::No);
  writeFile(local("first.txt"), "not sent");
  ASSERT_TRUE(waitFor([&] { return accountDialogs() == 1; }));
  ui_.scriptAnswer(MessageResult::No);
  EXPECT_TRUE(waitFor([&] { return accountDialogs() == 2; }, std::chrono::seconds(40)));
  EXPECT_TRUE(queue().namesPath(local("first.txt")));
}

// A login costs the server a password hash: the engine keeps its sessions
// through an outage (no login while nothing answers, one notice), goes on
// with them when the server is back, and logs in again only when the server
// says a session is gone.
TEST_F(RulesTest, SessionsAreKeptThroughAnOutageAndRenewedOnlyWhenTheServerSaysSo) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  const auto logins = [&] {
    size_t n = 0;
    for (const std::string& s : loggedStatuses(logFile())) n += s.rfind("Logging in user ", 0) == 0 && !s.ends_with(" FAILED");
    return n;
  };
  const size_t atStart = logins();
  ASSERT_GE(atStart, 2u);  // the two clients

  server_->stop();
  for (int cycle = 0; cycle < 2; ++cycle) {
    const size_t before = countLogged("Server not answering");
    engineRequests().sync.set();
    ASSERT_TRUE(waitFor([&] { return countLogged("Server not answering") >= before + 2; }));
  }
  EXPECT_EQ(logins(), atStart);
  size_t notices = 0;
  for (const auto& d : ui_.texts("errorDialog")) notices += d.rfind("Synchronization server not available - ", 0) == 0;
  EXPECT_EQ(notices, 1u);

  ASSERT_TRUE(server_->start()) << server_->output();
  writeFile(local("after.txt"), "after the outage");
  waitQueued(local("after.txt"));
  syncOnce();
  EXPECT_EQ(logins(), atStart) << "the sessions outlived the outage";
  EXPECT_EQ(remote_->content("after.txt"), "after the outage");

  // The server forgets every session: both clients log in once more.
  server_->stop();
  ASSERT_EQ(std::system(("sqlite3 '" + path("server") + "/data/meta.sqlite3' 'DELETE FROM sessions'").c_str()), 0);
  ASSERT_TRUE(server_->start()) << server_->output();
  syncOnce();
  EXPECT_EQ(logins(), atStart + 2);
}

TEST_F(RulesTest, InvalidPasswordClearsTheStoredPassword) {
  if (!runsHere()) return;
  startServer();
  ASSERT_FALSE(HasFatalFailure());
  writeSettings();
  SettingsStore().writeText("Password", *encodePassword("not-it"));
  SettingsStore().writeText("MachineID", "");
  startEngine(engineSettings("not-it"));
  std::string stored = "unchanged";
  EXPECT_TRUE(SettingsStore().readText("Password", stored));
  EXPECT_EQ(stored, "");
  // Both logins of the cycle (server pass, sending) are refused; the user
  // sees the error once.
  const auto failedLogins = [&] {
    size_t n = 0;
    for (const std::string& s : loggedStatuses(logFile()))
      n += s.rfind("Logging in user ", 0) == 0 && s.ends_with(" FAILED");
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return failedLogins() >= 2; })) << failedLogins();
  const auto dialogs = ui_.texts("errorDialog");
  ASSERT_EQ(dialogs.size(), 1u) << ::testing::PrintToString(dialogs);
  EXPECT_EQ(dialogs[0].rfind("Synchronization server not available - Invalid Password", 0), 0u) << dialogs[0];
}

TEST_F(RulesTest, YesAtTheSendErrorPromptDropsTheChangeAndGoesOn) {
  if (!runsHere()) return;
  startWithAnUnsendableChangeFirst(MessageResult::Yes);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(remote_->content("present.txt"), "here");
  EXPECT_EQ(queue().count(), 0u);
  EXPECT_EQ(readFile(queueFile()), "");
  const auto boxes = ui_.texts("messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string("Corvane Nimbrel Sync Engine|") + kPrompt + "Unable to add file " +
                          local("big.txt") + "\n\nWould you like to continue and ignore this change?");
  EXPECT_EQ(countLogged("Cannot publish, " + local("big.txt") + " over quota"), 1u);
  // Ignored, the file stays here only: not sent, not moved to the Trash,
  // not asked about again.
  syncOnce();
  EXPECT_EQ(readFile(local("big.txt")), std::string(101, 'b'));
  EXPECT_FALSE(remote_->node("big.txt"));
  EXPECT_EQ(ui_.count("messageBox"), 1u);
  ASSERT_TRUE(journal().localOnly(local("big.txt")));
}

// "No" keeps the change queued, with every change that waits for it, and
// starts no further send in this cycle; changes that were already under way
// beside it (of other items) finish.
TEST_F(RulesTest, NoAtTheSendErrorPromptKeepsTheChangeAndWhatWaitsForIt) {
  if (!runsHere()) return;
  // A change of big.txt made while its add was being sent by the earlier
  // run waits for the add.
  startWithAnUnsendableChangeFirst(MessageResult::No, {{local("big.txt"), "", FileEventKind::PublishFile},
                                                       {local("present.txt"), "", FileEventKind::AddFile}});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(remote_->content("present.txt"), "here");
  EXPECT_FALSE(remote_->node("big.txt"));
  const std::vector<FileEvent> kept{{local("big.txt"), "", FileEventKind::AddFile},
                                    {local("big.txt"), "", FileEventKind::PublishFile}};
  EXPECT_EQ(queue().events(), kept);
  FileEventList inFile;
  ASSERT_TRUE(LoadFileEvents(queueFile(), inFile));
  EXPECT_EQ(std::vector<FileEvent>(inFile.begin(), inFile.end()), kept);
  const auto boxes = ui_.texts("messageBox");
  ASSERT_EQ(boxes.size(), 2u) << "the later change of the file was not tried";
  EXPECT_EQ(boxes[1],
            "Corvane Nimbrel Sync Engine|File changes won't be sent until\nthe error is solved or the change is ignored");
  // The next cycle starts again with the failed change.
  ui_.scriptAnswer(MessageResult::No);
  syncOnce();
  EXPECT_EQ(countLogged("Cannot publish, " + local("big.txt") + " over quota"), 2u);
  // The pass left the unsent local file alone.
  EXPECT_EQ(readFile(local("big.txt")), std::string(101, 'b'));
}

TEST_F(RulesTest, RequestsDuringACycleGiveExactlyOneMoreAndStopWaitsForIt) {
  if (!runsHere()) return;
  startServer();
  ASSERT_FALSE(HasFatalFailure());
  writeSettings();
  startEngine(engineSettings());
  // While the first cycle runs: ten sync requests and a stop request.
  std::atomic<bool> fired{false};
  ui_.onCall([&fired](const ScriptedUserInterface::Call& c) {
    if (c.kind == "state" && c.text == "ServerSync" && !fired.exchange(true)) {
      for (int i = 0; i < 10; ++i) engineRequests().sync.set();
      engineRequests().stop.set();
    }
  });
  engineRequests().sync.set();
  joinEngine();
  EXPECT_EQ(completedCycles(), 2u);
  const auto statuses = loggedStatuses(logFile());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "Nimbrel Sync Engine shutting down");
}

TEST_F(RulesTest, AFileChangedOnBothSidesKeepsTheLocalCopyBesideTheServerOne) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(remote_->publish("", "report.txt", "original"), 0);
  syncOnce();
  ASSERT_EQ(readFile(local("report.txt")), "original");

  editLocal(local("report.txt"), "local edit");
  ASSERT_TRUE(remote_->publishVersion("report.txt", "remote edit"));
  syncOnce();

  EXPECT_EQ(readFile(local("report.txt")), "remote edit");
  std::string copy;
  for (const auto& e : std::filesystem::directory_iterator(home()))
    if (e.path().filename().string().rfind("report (conflicted copy ", 0) == 0) copy = e.path().filename();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(copy.substr(copy.size() - 4), ".txt");
  EXPECT_EQ(readFile(local(copy)), "local edit");
  // The copy goes up as a new file; the server's file keeps the remote edit.
  for (int i = 0; i < 3 && !remote_->node(copy); ++i) syncOnce();
  EXPECT_EQ(remote_->content(copy), "local edit");
  EXPECT_EQ(remote_->content("report.txt"), "remote edit");
  bool told = false;
  for (const auto& s : loggedStatuses(logFile())) told = told || s.find("conflict") != std::string::npos ||
                                                          s.find("Conflict") != std::string::npos;
  EXPECT_TRUE(told);
  syncOnce();
  EXPECT_EQ(queue().count(), 0u);
}

TEST_F(RulesTest, AFolderDeletedOnTheServerSurvivesALocalEditInsideIt) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  uploadLocal(local("Work/draft.txt"), "v1");
  const auto oldFolder = remote_->node("Work");
  ASSERT_TRUE(oldFolder);

  editLocal(local("Work/draft.txt"), "v2 written here");
  ASSERT_TRUE(remote_->remove("Work"));
  syncOnce();

  EXPECT_EQ(readFile(local("Work/draft.txt")), "v2 written here");
  const auto folder = remote_->node("Work");
  ASSERT_TRUE(folder);
  EXPECT_NE(folder->fid, oldFolder->fid);
  EXPECT_EQ(remote_->content("Work/draft.txt"), "v2 written here");
  EXPECT_EQ(ui_.count("errorBox"), 0u);
}

TEST_F(RulesTest, WithEncryptionOneFullRoundTrips) {
  if (!runsHere()) return;
  startAll({}, [](EngineSettings& s) { s.encryption = true; });
  ASSERT_FALSE(HasFatalFailure());
  writeFile(local("secret/up.txt"), "sealed going up");
  waitQueued(local("secret/up.txt"));
  ASSERT_GT(remote_->publish("", "down.txt", "sealed coming down"), 0);
  syncOnce();
  EXPECT_EQ(remote_->content("secret/up.txt"), "sealed going up");
  EXPECT_EQ(readFile(local("down.txt")), "sealed coming down");
  EXPECT_EQ(ui_.count("errorBox"), 0u);
  EXPECT_EQ(ui_.count("errorDialog"), 0u);
}

TEST_F(RulesTest, OverTlsOneFullRoundTrips) {
  if (!runsHere()) return;
  startServer({}, true);
  ASSERT_FALSE(HasFatalFailure());
  writeSettings();
  startEngine(engineSettings());
  ASSERT_EQ(engineSettings().serverUrl.rfind("https://", 0), 0u);
  syncOnce();
  connectRemote();
  writeFile(local("private/up.txt"), "through TLS going up");
  waitQueued(local("private/up.txt"));
  ASSERT_GT(remote_->publish("", "down.txt", "through TLS coming down"), 0) << remote_->error();
  syncOnce();
  EXPECT_EQ(remote_->content("private/up.txt"), "through TLS going up");
  EXPECT_EQ(readFile(local("down.txt")), "through TLS coming down");
  EXPECT_EQ(ui_.count("errorBox"), 0u);
  EXPECT_EQ(ui_.count("errorDialog"), 0u);
}

TEST_F(RulesTest, WithAutoSyncChangesGoUpAtOnceAndNoCycleRuns) {
  if (!runsHere()) return;
  startServer();
  ASSERT_FALSE(HasFatalFailure());
  writeSettings();
  EngineSettings settings = engineSettings();
  settings.autoSync = true;
  startEngine(settings);
  connectRemote();
  writeFile(local("now.txt"), "at once");
  ASSERT_TRUE(waitFor([&] { return remote_->node("now.txt").has_value(); }));
  EXPECT_EQ(remote_->content("now.txt"), "at once");
  EXPECT_EQ(queue().count(), 0u);
  auto idles = [&] {
    size_t n = 0;
    for (const auto& t : ui_.texts("toolTip")) n += t == "Sync Engine Idle";
    return n;
  };
  const size_t before = idles();
  engineRequests().sync.set();  // only brings the tray back to idle
  ASSERT_TRUE(waitFor([&] { return idles() > before; }));
  stopEngine();
  EXPECT_EQ(countLogged("Synchronizing with server"), 0u);
}

TEST_F(RulesTest, AMissingHomeFolderIsFilledWithEverythingOnTheServer) {
  if (!runsHere()) return;
  startServer();
  ASSERT_FALSE(HasFatalFailure());
  writeSettings();
  connectRemote();
  ASSERT_GT(remote_->publish("", "one.txt", "1"), 0);
  ASSERT_GT(remote_->createFolder("", "Two"), 0);
  ASSERT_GT(remote_->publish("Two", "two.txt", "2"), 0);
  startEngine(engineSettings());
  syncOnce();
  EXPECT_EQ(readFile(local("one.txt")), "1");
  EXPECT_EQ(readFile(local("Two/two.txt")), "2");
  EXPECT_FALSE(SettingsStore().exists("ForceRetrieve"));
}

}  // namespace
}  // namespace vxa::test

namespace vxa::test {
namespace {

// The newest file below folder (recursively), or "".
std::string newestFile(const std::string& folder) {
  std::string newest;
  std::filesystem::file_time_type when{};
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && (newest.empty() || e.last_write_time() >= when)) {
      newest = e.path();
      when = e.last_write_time();
    }
  }
  return newest;
}

TEST_F(RulesTest, AFailedDownloadLeavesTheLocalFileAsItWas) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(remote_->publish("", "keep.txt", "good content"), 0);
  syncOnce();
  ASSERT_EQ(readFile(local("keep.txt")), "good content");

  // The server's copy of the new version is lost: its download fails.
  ASSERT_TRUE(remote_->publishVersion("keep.txt", "the new version, never delivered"));
  const std::string blob = newestFile(path("server/data/blobs"));
  ASSERT_FALSE(blob.empty());
  ASSERT_EQ(::unlink(blob.c_str()), 0);
  syncOnce();

  EXPECT_EQ(readFile(local("keep.txt")), "good content");
  const auto boxes = ui_.texts("errorBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Status : Retrieving keep.txt FAILED"), std::string::npos) << boxes[0];
  for (const auto& e : std::filesystem::directory_iterator(home()))
    EXPECT_NE(e.path().filename().string().front(), '~') << e.path();
  // Nothing of it is sent back as a local change.
  EXPECT_EQ(queue().count(), 0u);
}

}  // namespace
}  // namespace vxa::test

namespace vxa::test {
namespace {

TEST_F(RulesTest, ANewHomeFolderTakesTheOldOnesContentsAndQueuesWhatItHad) {
  if (!runsHere()) return;
  startServer();
  ASSERT_FALSE(HasFatalFailure());
  writeSettings();
  connectRemote();
  ASSERT_GT(remote_->publish("", "synced.txt", "from the old home"), 0);
  const std::string oldHome = path("home/Old Nimbrel");
  writeFile(oldHome + "/synced.txt", "from the old home");
  writeFile(oldHome + "/Sub/deep.txt", "deep");
  writeFile(local("mine.txt"), "was here already");
  SettingsStore().writeText("OldRootDir", oldHome);

  startEngine(engineSettings());
  EXPECT_FALSE(SettingsStore().exists("OldRootDir"));
  EXPECT_EQ(readFile(local("synced.txt")), "from the old home");
  EXPECT_EQ(readFile(local("Sub/deep.txt")), "deep");
  EXPECT_TRUE(exists(oldHome));
  EXPECT_TRUE(std::filesystem::is_empty(oldHome));
  // The new home has a journal of its own: everything in it is new to it,
  // and the first pass sorts it out with the server.
  ASSERT_TRUE(waitFor([&] { return queue().namesPath(local("mine.txt")); }));
  uint32_t attributes = 0;
  ASSERT_TRUE(getFileAttributes(home(), attributes));
  EXPECT_EQ(attributes & (kFileAttributeReadOnly | kFileAttributeSystem),
            kFileAttributeReadOnly | kFileAttributeSystem);

  const auto before = remote_->node("synced.txt");
  ASSERT_TRUE(before);
  syncOnce();
  EXPECT_EQ(remote_->content("mine.txt"), "was here already");
  EXPECT_EQ(remote_->content("Sub/deep.txt"), "deep");
  EXPECT_EQ(readFile(local("synced.txt")), "from the old home");
  // The same content on both sides was adopted: no transfer, no new version.
  const auto after = remote_->node("synced.txt");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->fid, before->fid);
  EXPECT_EQ(after->currentVersion, before->currentVersion);
  EXPECT_EQ(queue().count(), 0u);
}

// Items marked system or temporary are never sent: the watcher skips them,
// and so does the server pass's walk, which sends what it finds here that
// nothing queued.
TEST_F(RulesTest, ItemsMarkedSystemOrTemporaryStayHereAndOffTheServer) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  stopEngine();
  writeFile(local("plain.txt"), "goes up");
  writeFile(local("scratch.txt"), "temporary");
  writeFile(local("system.txt"), "system");
  writeFile(local("Sys/inside.txt"), "in a system folder");
  ASSERT_TRUE(setFileAttributes(local("scratch.txt"), kFileAttributeTemporary));
  ASSERT_TRUE(setFileAttributes(local("system.txt"), kFileAttributeSystem));
  ASSERT_TRUE(setFileAttributes(local("Sys"), kFileAttributeDirectory | kFileAttributeSystem));
  startEngine(engineSettings());
  syncOnce();
  syncOnce();
  EXPECT_EQ(remote_->content("plain.txt"), "goes up");
  EXPECT_FALSE(remote_->node("scratch.txt"));
  EXPECT_FALSE(remote_->node("system.txt"));
  EXPECT_FALSE(remote_->node("Sys"));
  EXPECT_EQ(readFile(local("scratch.txt")), "temporary");
  EXPECT_EQ(readFile(local("system.txt")), "system");
  EXPECT_EQ(readFile(local("Sys/inside.txt")), "in a system folder");
  EXPECT_EQ(queue().count(), 0u);
}

TEST_F(RulesTest, AHomeFolderLostWhileStoppedIsRetrievedWhole) {
  if (!runsHere()) return;
  startAll();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(remote_->publish("", "kept.txt", "on the server"), 0);
  syncOnce();
  ASSERT_EQ(readFile(local("kept.txt")), "on the server");
  stopEngine();

  // The server now counts the file as held by this machine.
  std::filesystem::remove_all(home());
  EngineSettings again = engineSettings();
  SettingsStore().readText("MachineID", again.machineId);
  ASSERT_FALSE(again.machineId.empty());
  startEngine(again);
  syncOnce();
  EXPECT_EQ(readFile(local("kept.txt")), "on the server");
  EXPECT_TRUE(exists(local(".directory")));
  EXPECT_FALSE(SettingsStore().exists("ForceRetrieve"));
}

}  // namespace
}  // namespace vxa::test
