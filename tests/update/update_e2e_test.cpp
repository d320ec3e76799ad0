// The update check against a real vxa-server: a newer build published (and
// signed) into the update account is downloaded, installed and started; an
// update whose download breaks off, or that is not what was signed, leaves
// the installation working.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "settings/password_codec.h"
#include "settings/settings_store.h"
#include "update/built_in_update_key.h"
#include "update/program_starter.h"
#include "update/site_remote_tree.h"
#include "update/update_checker.h"
#include "update/update_run.h"
#include "version/file_version_info.h"
#include "server_process.h"
#include "update_test_support.h"

namespace vxa {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::RecordingUi;
using testing::runProgram;
using testing::ScratchDir;
using testing::ServerProcess;
using testing::snapshot;
using testing::waitForFile;
using testing::writeFile;

// Joins a name onto the build's binary folder; this is where the helper programs and builds used
// as installations live.
std::string bin(const std::string& name) { return std::string(VXA_BIN_DIR) + "/" + name; }

// The private and public halves of the test update key share one path prefix.
const std::string kTestKey = VXA_TEST_UPDATE_KEY_PREFIX ".key";
const std::string kTestPublicKey = VXA_TEST_UPDATE_KEY_PREFIX ".pub";

// Returns the version parts as text, or "none" when the file has no readable version information,
// so comparisons fail with a readable value.
std::string versionOf(const std::string& program) {
  FileVersionInfo info;
  return info.read(program) ? info.partsText() : "none";
}

// Sets environment variables for one test and restores them afterwards.
class ScopedEnvironment {
 public:
  // Each call saves the value the variable held before, or none if it was unset, and then
  // overwrites it.
  void set(const char* name, const std::string& value) {
    const char* old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
  // Restores in reverse order. If one name is set twice, the first saved value is restored last,
  // so the variable ends as it was before the test.
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An installation of the "old" build at 2.0.0.1, a settings key with the
// user's personal values, and a vxa-server whose update account can be
// given the "new" build at 2.0.0.2.
// Members are public: the case tables act on them from lambdas.
class UpdateEndToEnd : public ::testing::Test {
 public:
  // Each test gets a private config, temp, cache and stamp folder under its scratch directory, so
  // settings, downloads and the helper's stamp cannot leak between tests or into the user's home.
  void SetUp() override {
    // A skip inside SetUp stops the test body from running.
    if (!fs::exists(testing::serverProgram())) GTEST_SKIP() << "vxa-server is not built";
    // runUpdateCheck checks with the key built in; the tests sign with the test key.
    if (builtInUpdatePublicKey() + "\n" != readFile(kTestPublicKey)) {
      GTEST_SKIP() << "this build trusts another update key than the test key";
    }
    // The variables are set before SettingsStore is first used below, so the personal values are
    // written into this test's own config folder.
    env_.set("XDG_CONFIG_HOME", dir_ / "config");
    env_.set("TMPDIR", dir_ / "tmp");
    env_.set("XDG_CACHE_HOME", dir_ / "cache");
    env_.set("VXA_STAMP_FILE", dir_ / "stamp");
    fs::create_directories(dir_ / "tmp");

    install_ = dir_ / "Engine";
    fs::create_directories(install_);
    fs::copy_file(bin("update_stamp_old"), install_ + "/engine");
    writeFile(install_ + "/readme.txt", "old readme");
    // This snapshot is the reference that expectOldInstallationWorking and the backup check
    // compare against.
    before_ = snapshot(install_);

    SettingsStore settings;
    settings.writeText("LoginID", "alice");
    settings.writeText("Password", encodePassword("secret").value_or(""));
    settings.writeText("RootDir", dir_ / "home");
    settings.writeNumber("Synchronize", 900);
    settings.writeFlag("CreateLogFile", true);
    settings.writeText("DocumentationURL", "docs.example/retail/sync/");
    // Values are read back here, and not kept from the literals above, so each value is stored in
    // the form SettingsStore returns, such as the encoded password.
    personal_ = {"LoginID", "Password", "RootDir", "Synchronize", "CreateLogFile",
                 "DocumentationURL"};
    for (const auto& name : personal_) {
      std::string value;
      settings.readText(name, value);
      personalBefore_.push_back(value);
    }

    std::string err;
    // The server listens on a port the system picks, and its address is only known after start, so
    // serverUrl is taken from it afterwards.
    ASSERT_TRUE(server_.start(dir_ / "data", dir_ / "server.log", err)) << err;

    context_.serverUrl = server_.address();
    context_.siteName = "nimbrel";
    context_.installDir = install_;
    context_.programPath = install_ + "/engine";
    context_.ui = &ui_;
    // Each lock release is recorded as an event, so tests can check whether the run handed over to
    // a new program.
    context_.releaseInstanceLock = [this] { events_.push_back("release lock"); };
  }

  // Publishes a folder holding the new build as "engine" and two more files,
  // signed with key.
  void publish(const std::string& version, const std::string& build = "update_stamp_new",
               const std::string& key = kTestKey) {
    // There is one folder per version; a later call for the same version reuses it, which is why
    // the engine copy overwrites.
    const std::string folder = dir_ / ("publish-" + version);
    fs::create_directories(folder + "/lib");
    fs::copy_file(bin(build), folder + "/engine", fs::copy_options::overwrite_existing);
    writeFile(folder + "/readme.txt", "new readme " + version);
    writeFile(folder + "/lib/data.txt", "new data " + version);
    // The publish output goes to a log file that is printed only when the exit code is not 0.
    ASSERT_EQ(runProgram({testing::serverProgram(), "update-publish", "--data", dir_ / "data",
                          "--key", key, folder, version},
                         dir_ / "publish.log"),
              0)
        << readFile(dir_ / "publish.log");
  }

  // runUpdate as runUpdateCheck sets it up, with the log lines kept and the
  // tree passed through wrap.
  UpdateRunOutcome runRecorded(std::vector<std::string>& log,
                               std::function<std::unique_ptr<RemoteTree>(std::unique_ptr<RemoteTree>)>
                                   wrap = nullptr) {
    // The context is the one runUpdateCheck uses, but the environment is built here, so the test
    // can wrap the remote tree and collect the log lines that runUpdate returns.
    SettingsStore settings;
    UpdateRunEnvironment env;
    env.settings = &settings;
    env.runningVersion = {1, 0, 0, 2};  // 2.0.0.1
    // This is the same cache folder that the download checks in the tests below look at.
    env.downloadParent = dir_ / "cache/nimbrel";
    env.updatePublicKey = builtInUpdatePublicKey();
    // The wrap runs on each connect, so every connection the run makes gets the wrapper.
    env.connect = [this, wrap]() -> std::unique_ptr<RemoteTree> {
      auto tree = std::make_unique<SiteRemoteTree>(context_.serverUrl, context_.siteName, false);
      return wrap ? wrap(std::move(tree)) : std::move(tree);
    };
    // Each start is recorded before it is attempted, so a failed run can be checked for never
    // having tried to start anything.
    env.startProgram = [this](const std::string& program, std::string& err) {
      events_.push_back("start " + program);
      return startProgram(program, err);
    };
    env.log = [&log](const std::string& line) { log.push_back(line); };
    return runUpdate(context_, env);
  }

  // The installation still runs: started by hand, it is the old build.
  void expectOldProgramRuns() {
    std::string err;
    // The old stamp is removed first, so the wait reads what this start writes and not a leftover
    // file.
    fs::remove(dir_ / "stamp");
    ASSERT_TRUE(startProgram(install_ + "/engine", err)) << err;
    EXPECT_EQ(waitForFile(dir_ / "stamp"), "2.0.0.1\n2.0.0.1\nfds:\n");
  }

  void expectPersonalValuesKept() {
    SettingsStore settings;
    for (size_t i = 0; i < personal_.size(); ++i) {
      std::string value;
      EXPECT_TRUE(settings.readText(personal_[i], value)) << personal_[i];
      EXPECT_EQ(value, personalBefore_[i]) << personal_[i];
    }
  }

  void expectOldInstallationWorking() {
    // The file contents must match the snapshot exactly; a partly copied update fails here.
    EXPECT_EQ(snapshot(install_), before_);
    EXPECT_FALSE(fs::exists(install_ + "/engine.old"));
    EXPECT_EQ(versionOf(install_ + "/engine"), "2.0.0.1");
    EXPECT_FALSE(SettingsStore().exists(kEngineUpdatedValue));
    // A run that never got as far as handing over releases no lock.
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "release lock"), 0);
  }

  ScratchDir dir_;
  ScopedEnvironment env_;
  std::string install_;
  std::map<std::string, std::string> before_;
  std::vector<std::string> personal_;
  std::vector<std::string> personalBefore_;
  ServerProcess server_;
  std::vector<std::string> events_;
  RecordingUi ui_{events_};
  UpdateCheckContext context_;
};

TEST_F(UpdateEndToEnd, ANewerBuildIsInstalledAndTheNewProgramStarts) {
  // Both rounds run in one test against the same server, and the second round uses encryption.
  for (bool encryption : {false, true}) {
    SCOPED_TRACE(encryption ? "encrypted" : "plain");
    if (encryption) {  // a second round from a fresh old installation
      fs::remove_all(install_);
      // The backup from the first round is removed so the second round has to create it again.
      fs::remove_all(install_ + "_2001");
      fs::create_directories(install_);
      fs::copy_file(bin("update_stamp_old"), install_ + "/engine");
      writeFile(install_ + "/readme.txt", "old readme");
      fs::remove(dir_ / "stamp");
      // The flag is cleared so the second round's check cannot pass on the first round's flag.
      SettingsStore().remove(kEngineUpdatedValue);
      events_.clear();
    }
    context_.encryption = encryption;
    // In the second round this republishes the same version from the existing publish folder.
    publish("2.0.0.2");

    // EndProcess comes together with the new program started, which the stamp written by the new
    // build confirms.
    ASSERT_EQ(runUpdateCheck(context_), UpdateResult::EndProcess);

    // The restarted program is the new build and reports its own version.
    EXPECT_EQ(waitForFile(dir_ / "stamp"), "2.0.0.2\n2.0.0.2\nfds:\n");
    EXPECT_EQ(versionOf(install_ + "/engine"), "2.0.0.2");
    EXPECT_EQ(readFile(install_ + "/readme.txt"), "new readme 2.0.0.2");
    EXPECT_EQ(readFile(install_ + "/lib/data.txt"), "new data 2.0.0.2");
    // The old program beside it and the old installation backed up.
    EXPECT_EQ(versionOf(install_ + "/engine.old"), "2.0.0.1");
    // The backup beside the installation holds exactly the files taken in SetUp's snapshot.
    EXPECT_EQ(snapshot(install_ + "_2001"), before_);

    bool updated = false;
    EXPECT_TRUE(SettingsStore().readFlag(kEngineUpdatedValue, updated) && updated);
    expectPersonalValuesKept();
    // The order matters: both dialogs close before the lock is released, and the release comes
    // last.
    EXPECT_EQ(events_, (std::vector<std::string>{
                           "show Corvane Nimbrel Sync Engine|Checking for updates....",
                           "hide Checking for updates....",
                           "show Corvane Nimbrel Sync Engine|Updating Nimbrel Sync Engine Components",
                           "close Updating Nimbrel Sync Engine Components",
                           "close Checking for updates....", "release lock"}));
  }
}

// The update used to be downloaded into the one folder "KTE" in the
// temporary folder: another user who made that folder first stopped every
// update. It now goes to a private folder in the user's cache folder.
TEST_F(UpdateEndToEnd, AnotherUsersFolderInTheTemporaryFolderDoesNotStopTheUpdate) {
  // chown to another user fails without root, so the test is skipped instead of failing.
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  fs::create_directories(dir_ / "tmp/KTE");
  // This leaves the conflicting folder owned by someone other than the test user.
  ASSERT_EQ(::chown((dir_ / "tmp/KTE").c_str(), 65534, 65534), 0);
  ::chmod((dir_ / "tmp/KTE").c_str(), 0755);
  publish("2.0.0.2");

  ASSERT_EQ(runUpdateCheck(context_), UpdateResult::EndProcess);
  EXPECT_EQ(waitForFile(dir_ / "stamp"), "2.0.0.2\n2.0.0.2\nfds:\n");
  EXPECT_EQ(readFile(install_ + "/readme.txt"), "new readme 2.0.0.2");
  // The folder for downloads is private and holds nothing any more.
  EXPECT_EQ(testing::fileMode(dir_ / "cache/nimbrel"), 0700u);
  // After a successful install the download folder is left empty.
  EXPECT_TRUE(fs::is_empty(dir_ / "cache/nimbrel"));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp/KTE"));
}

TEST_F(UpdateEndToEnd, TheSameVersionIsInstalledOnlyWhenForced) {
  publish("2.0.0.1", "update_stamp_old");
  // The published version equals the running one, so the check neither installs nor starts
  // anything.
  EXPECT_EQ(runUpdateCheck(context_), UpdateResult::ContinueStartup);
  expectOldInstallationWorking();
  EXPECT_FALSE(fs::exists(dir_ / "stamp"));

  SettingsStore().writeText(kForceUpdateValue, "1");
  EXPECT_EQ(runUpdateCheck(context_), UpdateResult::EndProcess);
  EXPECT_EQ(waitForFile(dir_ / "stamp"), "2.0.0.1\n2.0.0.1\nfds:\n");
  // The force value is used up by one run whether or not anything was installed.
  EXPECT_FALSE(SettingsStore().exists(kForceUpdateValue));
  EXPECT_TRUE(fs::exists(install_ + "/engine.old"));
  EXPECT_EQ(readFile(install_ + "/readme.txt"), "new readme 2.0.0.1");
}

TEST_F(UpdateEndToEnd, AnUnreachableServerLetsStartUpContinue) {
  publish("2.0.0.2");
  // The update is published and forced, so only the unreachable server stops the install.
  server_.stop();
  SettingsStore().writeText(kForceUpdateValue, "1");
  EXPECT_EQ(runUpdateCheck(context_), UpdateResult::ContinueStartup);
  expectOldInstallationWorking();
  EXPECT_FALSE(SettingsStore().exists(kForceUpdateValue));
  // Only the checking dialog is shown and closed; no update dialog appears.
  EXPECT_EQ(events_, (std::vector<std::string>{
                         "show Corvane Nimbrel Sync Engine|Checking for updates....",
                         "close Checking for updates...."}));
}

// Passes every call to the real tree, but runs `before` once just before
// the first file of the update folder is downloaded (after the signature
// file, which comes first).
class InterruptedTree : public RemoteTree {
 public:
  // This wraps a connected tree; `before` may be empty, and then every call passes straight
  // through.
  InterruptedTree(std::unique_ptr<RemoteTree> inner, std::function<void()> before)
      : inner_(std::move(inner)), before_(std::move(before)) {}
  bool login(const std::string& id, const std::string& pw, const std::string& machine) override {
    return inner_->login(id, pw, machine);
  }
  std::optional<std::vector<NodeObject>> children(int32_t fid) override { return inner_->children(fid); }
  std::optional<NodeObject> node(int32_t fid) override { return inner_->node(fid); }
  bool retrieve(int32_t fid, const std::string& path) override {
    // For example, retrieve call 0 (the signature file) passes straight through, call 1 runs
    // `before` and then downloads, and later calls only download. std::exchange clears the member
    // before the call, so the callback runs at most once.
    if (retrieved_++ == 1 && before_) std::exchange(before_, nullptr)();
    return inner_->retrieve(fid, path);
  }
  std::string errorText() const override { return inner_->errorText(); }

 private:
  std::unique_ptr<RemoteTree> inner_;
  std::function<void()> before_;
  int retrieved_ = 0;
};

TEST_F(UpdateEndToEnd, ADownloadThatBreaksOffLeavesTheOldInstallationWorking) {
  struct Case {
    const char* name;
    std::function<void(UpdateEndToEnd&)> interrupt;  // runs before the first download
    const char* failureMentions;
  };
  // Each case breaks the download in a different way after the listing: the whole server goes
  // away, or one file it listed disappears.
  const Case cases[] = {
      {"server stopped", [](UpdateEndToEnd& t) { t.server_.stop(); }, "cannot download"},
      {"a listed file removed from the server",
       [](UpdateEndToEnd& t) {
         // readme.txt sits in the top level, which has been listed already.
         fs::remove(t.dir_ / "publish-2.0.0.2/readme.txt");
         // Republishing rewrites the update account without readme.txt, which the run has already
         // listed.
         ASSERT_EQ(runProgram({testing::serverProgram(), "update-publish", "--data", t.dir_ / "data",
                               "--key", kTestKey, t.dir_ / "publish-2.0.0.2", "2.0.0.2"},
                              t.dir_ / "publish.log"),
                   0);
       },
       "readme.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    // The "server stopped" case leaves the server down, so a later case starts it again.
    if (!server_.running()) {
      ASSERT_TRUE(server_.start(dir_ / "data", dir_ / "server.log", err)) << err;
    }
    // A restarted server may listen on another port, so the address is read again each time.
    context_.serverUrl = server_.address();
    fs::remove(dir_ / "stamp");
    // The folder is removed so publish rebuilds it, including the readme.txt that the second case
    // deletes.
    fs::remove_all(dir_ / "publish-2.0.0.2");
    events_.clear();
    publish("2.0.0.2");

    std::vector<std::string> log;
    UpdateRunOutcome outcome = runRecorded(log, [this, &c](std::unique_ptr<RemoteTree> tree) {
      return std::make_unique<InterruptedTree>(std::move(tree), [this, &c] { c.interrupt(*this); });
    });
    EXPECT_EQ(outcome.result, UpdateResult::ContinueStartup);
    EXPECT_TRUE(outcome.updateFound);
    EXPECT_NE(outcome.failure.find(c.failureMentions), std::string::npos) << outcome.failure;
    ASSERT_FALSE(log.empty());
    // The last log line marks the run as failed.
    EXPECT_NE(log.back().find("FAILED"), std::string::npos) << log.back();
    expectOldInstallationWorking();
    EXPECT_TRUE(fs::is_empty(dir_ / "cache/nimbrel")) << "the broken download is removed";
    // No "start" event may appear, because a broken download must not start any program.
    for (const auto& e : events_) EXPECT_EQ(e.rfind("start ", 0), std::string::npos) << e;
    expectPersonalValuesKept();
    expectOldProgramRuns();
  }
}

TEST_F(UpdateEndToEnd, AnUpdateChangedBehindItsSignatureOrUnsignedIsNotInstalled) {
  if (!fs::exists(bin("update_tamper"))) GTEST_SKIP() << "update_tamper is not built";
  // This creates a second key pair, other.key and its public half, that the program does not
  // trust.
  ASSERT_EQ(runProgram({testing::serverProgram(), "update-key", "--out", dir_ / "other"},
                       dir_ / "key.log"),
            0)
      << readFile(dir_ / "key.log");
  // The helper gets the server's data folder first, followed by the case's own arguments.
  auto tamper = [](UpdateEndToEnd& t, std::vector<std::string> args) {
    args.insert(args.begin(), {bin("update_tamper"), t.dir_ / "data"});
    ASSERT_EQ(runProgram(args, t.dir_ / "tamper.log"), 0) << readFile(t.dir_ / "tamper.log");
  };
  struct Case {
    const char* name;
    std::function<void(UpdateEndToEnd&)> arrange;
    const char* reason;
  };
  // Each case changes the signed update in one way, or removes the signature, and checks for the
  // reason that must be reported.
  const Case cases[] = {
      {"signed with another key", [](UpdateEndToEnd& t) { t.publish("2.0.0.2", "update_stamp_new", t.dir_ / "other.key"); },
       "the update signature does not verify with this program's update key"},
      {"the version text changed on the server",
       [&tamper](UpdateEndToEnd& t) {
         t.publish("2.0.0.2");
         tamper(t, {"set-version", "2.0.0.3"});
       },
       "the version text \"2.0.0.3\" is not the signed \"2.0.0.2\""},
      {"a file's stored bytes changed on the server",
       [&tamper](UpdateEndToEnd& t) {
         t.publish("2.0.0.2");
         // The same length as "new readme 2.0.0.2": only the bytes differ.
         tamper(t, {"overwrite", "readme.txt", "bad readme 2.0.0.2"});
       },
       "the content of \"readme.txt\" is not the signed content"},
      {"a file added on the server",
       [&tamper](UpdateEndToEnd& t) {
         t.publish("2.0.0.2");
         tamper(t, {"add-file", "lib/preload.so", "evil"});
       },
       "\"lib/preload.so\" is not part of the signed update"},
      {"unsigned: published before signing, or the signature removed",
       [&tamper](UpdateEndToEnd& t) {
         t.publish("2.0.0.2");
         tamper(t, {"remove-signature"});
       },
       "the update is not signed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh publish folder per case keeps an earlier case's changes out of the next publish.
    fs::remove_all(dir_ / "publish-2.0.0.2");
    events_.clear();
    c.arrange(*this);

    std::vector<std::string> log;
    UpdateRunOutcome outcome = runRecorded(log);
    EXPECT_EQ(outcome.result, UpdateResult::ContinueStartup);
    EXPECT_TRUE(outcome.updateFound);
    EXPECT_NE(outcome.failure.find(c.reason), std::string::npos) << outcome.failure;
    ASSERT_FALSE(log.empty());
    // The failure line joins the dialog title, "FAILED", and the same reason text that the outcome
    // holds.
    EXPECT_EQ(log.back(), "Status*Updating Nimbrel Sync Engine Components FAILED|Reason*" + outcome.failure);
    expectOldInstallationWorking();
    // Downloads no longer go to this folder, so it must not be created.
    EXPECT_FALSE(fs::exists(dir_ / "tmp/KTE"));
    for (const auto& e : events_) EXPECT_EQ(e.rfind("start ", 0), std::string::npos) << e;
    expectOldProgramRuns();
  }
  // Signed again by the publisher, the same server's update is installed.
  fs::remove_all(dir_ / "publish-2.0.0.2");
  // The stamp is cleared so that the final wait sees only the program this run starts.
  fs::remove(dir_ / "stamp");
  publish("2.0.0.2");
  std::vector<std::string> log;
  UpdateRunOutcome outcome = runRecorded(log);
  // On failure, the message shows the reason this run reported.
  EXPECT_EQ(outcome.result, UpdateResult::EndProcess) << outcome.failure;
  EXPECT_EQ(readFile(install_ + "/readme.txt"), "new readme 2.0.0.2");
  EXPECT_EQ(waitForFile(dir_ / "stamp"), "2.0.0.2\n2.0.0.2\nfds:\n");
}

}  // namespace
}  // namespace vxa
