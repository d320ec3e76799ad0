/*
 * Tests start-up and the loading of defaults in this process, with no real interface or engine.
 * ScriptedUi answers logon dialogs from a UiScript and records the text of every box it is asked
 * to show. StartupHooks replace the engine run, home-folder customising, CA trust and the update
 * check with lambdas that append to the fixture's vectors. SetUp points XDG_CONFIG_HOME into the
 * temporary folder before any store is made. Each test then checks events, engineRuns, customised,
 * ui.boxes or the stored values.
 */
#include "engine/startup.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "settings/password_codec.h"

namespace vxa {
namespace {

// What the scripted interface answers and what it was asked; owned by the
// test, which start-up's own interface object outlives.
struct UiScript {
  // Empty means the user cancelled the logon; start-up then runs no engine and stores nothing.
  std::optional<LogonResult> logonAnswer;
  int logonsAsked = 0;
  // Kept so that tests can check what the dialog was prefilled with, such as the stored login and
  // the Title caption.
  LogonRequest lastLogon;
  // Texts of error dialogs, message boxes, choices and async error boxes, in the order they were
  // shown.
  std::vector<std::string> boxes;
};

// A user interface that answers as the script says and records what it was asked.
class ScriptedUi : public UserInterface {
 public:
  // Holds a reference, so the UiScript must outlive every ScriptedUi made from it.
  explicit ScriptedUi(UiScript& script) : s_(script) {}

  // Calls the engine on the calling thread, so start-up finishes before run returns to the test.
  int run(const std::function<int()>& engineMain) override { return engineMain(); }
  std::optional<LogonResult> askLogon(const LogonRequest& r) override {
    ++s_.logonsAsked;
    s_.lastLogon = r;
    return s_.logonAnswer;
  }
  // Returns no notice object at all.
  std::unique_ptr<Notice> showNotice(const std::string&, const std::string&) override { return nullptr; }
  void showErrorDialog(const std::string& m, const std::string&, const std::string&) override {
    s_.boxes.push_back(m);
  }
  // Always answers Ok, whatever buttons were offered.
  MessageResult messageBox(const std::string&, const std::string& t, MessageIcon, MessageButtons) override {
    s_.boxes.push_back(t);
    return MessageResult::Ok;
  }
  // Picks the fallback, as if the user accepted the default choice.
  size_t askChoice(const std::string&, const std::string& t, const std::vector<std::string>&,
                   size_t fallback) override {
    s_.boxes.push_back(t);
    return fallback;
  }
  void showErrorBoxAsync(const std::string& t) override { s_.boxes.push_back(t); }
  void startTray(const TrayRequests&) override {}
  void setTrayState(TrayState) override {}
  void setToolTip(const std::string&) override {}
  void showProgress(int) override {}
  void stopTray() override {}

 private:
  UiScript& s_;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::mkdir((dir / "install").c_str(), 0700);
  }
  // A default-constructed store, whose place depends on the XDG_CONFIG_HOME that SetUp set.
  SettingsStore store() { return SettingsStore(); }
  // The customising callback records the home folder and makes it, so both loadDefaultsAtStartup
  // and runStartup fill customised.
  DefaultsEnvironment env() {
    return {dir / "install", dir / "docs", [this](const std::string& home) {
              customised.push_back(home);
              ::mkdir(home.c_str(), 0700);
            }};
  }
  // Runs start-up with the scripted UI; the engine hook records its settings.
  int runStartup(const std::vector<std::string>& args) {
    StartupHooks hooks;
    hooks.makeUserInterface = [this](const CommandLineOptions&) {
      return std::unique_ptr<UserInterface>(std::make_unique<ScriptedUi>(ui));
    };
    hooks.runEngine = [this](const EngineSettings& s, UserInterface&) {
      engineRuns.push_back(s);
      return 0;
    };
    // Reuses env()'s callback, so home folders customised during a full start-up are recorded in
    // the same list.
    hooks.customiseHomeFolder = env().customiseHomeFolder;
    // A missing CA file is recorded as "trust " followed by an empty path, as the first CA case
    // expects.
    hooks.trustCaFile = [this](const std::string& caFile) { events.push_back("trust " + caFile); };
    // Answers false and records the call; in these tests start-up then goes on to run the engine.
    hooks.updateCheck = [this](const EngineSettings&, UserInterface&, const std::function<void()>&) {
      events.push_back("update check");
      return false;
    };
    // A non-empty runtimeProblem makes start-up refuse to go on, as the runtime-folder cases below
    // show.
    Startup startup(hooks, {dir / "engine.lock", dir / "ctl.sock", dir / "install", dir / "docs", runtimeProblem});
    return startup.run(args);
  }
  test::TempDir dir;
  UiScript ui;
  std::string runtimeProblem;
  std::vector<std::string> events;
  std::vector<std::string> customised;
  std::vector<EngineSettings> engineRuns;
};

// Each block reuses the same store, so every situation starts from what the previous block left.
TEST_F(StartupTest, DefaultsFollowTheThreeRegistrySituations) {
  // 1. An empty registry (the very first start): every default, a home
  // folder included, so that the first start can run.
  {
    SettingsStore s = store();
    loadDefaultsAtStartup(s, env());
    EXPECT_TRUE(s.exists("DocumentationURL"));
    EXPECT_TRUE(s.exists("Title"));
    std::string root;
    ASSERT_TRUE(s.readText("RootDir", root));
    EXPECT_EQ(root, dir / "docs" + "/Corvane Nimbrel");
    EXPECT_TRUE(s.exists("LoginID"));
    EXPECT_TRUE(s.exists("Synchronize"));
    // The callback ran exactly once, for the default home folder.
    EXPECT_EQ(customised, std::vector<std::string>{root});
    // The activity log belongs to the user, beside the queue and the journal.
    const char* before = std::getenv("XDG_STATE_HOME");
    const std::string stateBefore = before ? before : "";
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    // A separate file keeps the first store as the situations below expect it.
    SettingsStore fresh(dir / "other.conf");
    loadDefaultsAtStartup(fresh, env());
    if (before) ::setenv("XDG_STATE_HOME", stateBefore.c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
    std::string log;
    ASSERT_TRUE(fresh.readText("LogFile", log));
    // The log path is XDG_STATE_HOME followed by nimbrel/NetSyncLog.wlg.
    EXPECT_EQ(log, dir / "state/nimbrel/NetSyncLog.wlg");
    // Back to a registry with shared values only, for the next situation.
    customised.clear();
    // Removes the personal values and keeps the shared ones, such as DocumentationURL and Title.
    for (const char* name : {"RootDir", "LoginID", "Password", "Synchronize", "CreateLogFile"}) s.remove(name);
    std::filesystem::remove_all(root);
  }
  // 2. "DocumentationURL" present and "RootDir" missing: everything, home folder included.
  {
    SettingsStore s = store();
    s.writeText("Title", "My Title");
    loadDefaultsAtStartup(s, env());
    std::string root, title;
    uint32_t sync = 0;
    ASSERT_TRUE(s.readText("RootDir", root));
    EXPECT_EQ(root, dir / "docs" + "/Corvane Nimbrel");
    ASSERT_TRUE(s.readNumber("Synchronize", sync));
    // 3600 is the default Synchronize value when none is stored.
    EXPECT_EQ(sync, 3600u);
    EXPECT_TRUE(s.exists("LoginID"));
    EXPECT_TRUE(s.exists("Password"));
    ASSERT_TRUE(s.readText("Title", title));
    EXPECT_EQ(title, "My Title") << "defaults never replace a user's value";
    EXPECT_EQ(customised, std::vector<std::string>{root});
  }
  // 3. After a self-update: shared defaults refreshed, personal values kept.
  {
    SettingsStore s = store();
    s.writeText("LoginID", "alice");
    s.writeNumber("Synchronize", 600);
    s.writeText("AboutVXAMessage", "old notice");
    s.remove("DocumentationURL");
    s.remove("RootDir");
    // The flag marks the store as just updated; the next loading of defaults acts on it once and
    // deletes it.
    s.writeFlag("EngineUpdated", true);
    loadDefaultsAtStartup(s, env());
    EXPECT_FALSE(s.exists("EngineUpdated")) << "the one-shot request is deleted";
    EXPECT_FALSE(s.exists("RootDir")) << "personal values are not written after an update";
    EXPECT_TRUE(s.exists("DocumentationURL"));
    std::string login, notice;
    uint32_t sync = 0;
    s.readText("LoginID", login);
    s.readNumber("Synchronize", sync);
    s.readText("AboutVXAMessage", notice);
    EXPECT_EQ(login, "alice");
    EXPECT_EQ(sync, 600u);
    EXPECT_NE(notice, "old notice") << "the legal notice is rewritten every time";
  }
}

TEST_F(StartupTest, InitialSettingsFileOverridesTheRegistry) {
  SettingsStore s = store();
  s.writeText("DocumentationURL", "x");
  s.writeText("RootDir", "/registry/root");
  s.writeText("LoginID", "registry-user");
  s.writeText("Password", *encodePassword("regpw"));
  s.writeText("SiteName", "registry-site");
  // "plain pw " carries a trailing space, which the loaded password must lose. AutoSync=1 and
  // Encryption=1 become true.
  std::ofstream(dir / "install" + "/init.roo") << "LoginID=init-user\nPassword=plain pw \nAutoSync=1\nEncryption=1\n";
  // Reads the store first and then the given install folder's init.roo; a value from init.roo
  // wins.
  const EngineSettings e = Startup::loadSettings(s, dir / "install", env());
  EXPECT_EQ(e.loginId, "init-user");
  EXPECT_EQ(e.password, "plain pw") << "init.roo holds the password in plain text, trimmed";
  // Values that init.roo does not name still come from the store.
  EXPECT_EQ(e.siteName, "registry-site");
  EXPECT_EQ(e.homeDir, "/registry/root");
  EXPECT_TRUE(e.autoSync);
  EXPECT_TRUE(e.encryption);
  std::string login;
  s.readText("LoginID", login);
  EXPECT_EQ(login, "registry-user") << "reading init.roo writes nothing back";
}

TEST_F(StartupTest, StoredCredentialsSkipTheDialogAndKeepThePassword) {
  SettingsStore s = store();
  s.writeText("DocumentationURL", "x");
  s.writeText("RootDir", dir / "home");
  s.writeText("LoginID", "alice");
  s.writeText("Password", *encodePassword("pw"));
  EXPECT_EQ(runStartup({}), 0);
  EXPECT_EQ(ui.logonsAsked, 0);
  ASSERT_EQ(engineRuns.size(), 1u);
  EXPECT_EQ(engineRuns[0].loginId, "alice");
  EXPECT_EQ(engineRuns[0].password, "pw");
}

TEST_F(StartupTest, ShowLoginWithAValueForcesTheDialogAndRememberStoresThePassword) {
  SettingsStore s = store();
  s.writeText("DocumentationURL", "x");
  s.writeText("RootDir", dir / "home");
  s.writeText("LoginID", "alice");
  s.writeText("Password", *encodePassword("pw"));
  s.writeText("Title", "Caption");
  // Answered with remember set, so the new login and the encoded new password are written back.
  ui.logonAnswer = LogonResult{"bob", "newpw", true};
  EXPECT_EQ(runStartup({"/ShowLogin", "1"}), 0);
  EXPECT_EQ(ui.logonsAsked, 1);
  // The forced dialog is prefilled from the store: the stored login and Title as its caption.
  EXPECT_EQ(ui.lastLogon.loginId, "alice");
  EXPECT_EQ(ui.lastLogon.title, "Caption");
  std::string login, pw;
  s.readText("LoginID", login);
  s.readText("Password", pw);
  EXPECT_EQ(login, "bob");
  EXPECT_EQ(decodePassword(pw), "newpw");
}

TEST_F(StartupTest, CancelledLogonWritesNothingAndRunsNoEngine) {
  SettingsStore s = store();
  s.writeText("DocumentationURL", "x");
  s.writeText("RootDir", dir / "home");
  ui.logonAnswer.reset();
  EXPECT_EQ(runStartup({}), 0);
  EXPECT_EQ(ui.logonsAsked, 1);
  EXPECT_TRUE(engineRuns.empty());
  EXPECT_FALSE(s.exists("LoginID"));
}

TEST_F(StartupTest, PasswordTheFormatCannotHoldIsUsedButNotStored) {
  SettingsStore s = store();
  s.writeText("DocumentationURL", "x");
  s.writeText("RootDir", dir / "home");
  // A password the stored format cannot hold. The engine must still receive it unchanged.
  ui.logonAnswer = LogonResult{"bob", "p\xc3\xa4ss", true};
  EXPECT_EQ(runStartup({}), 0);
  ASSERT_EQ(engineRuns.size(), 1u);
  EXPECT_EQ(engineRuns[0].password, "p\xc3\xa4ss");
  std::string pw = "unset";
  s.readText("Password", pw);
  // The sentinel stays only when nothing was read, which shows that no password was stored.
  EXPECT_EQ(pw, "unset");
  ASSERT_FALSE(ui.boxes.empty());
  // The last box tells the user why the password was not stored.
  EXPECT_NE(ui.boxes.back().find("cannot hold"), std::string::npos);
}

// The very first start, with nothing stored, runs the engine on the default
// home folder at once (it used to be refused once, then work).
TEST_F(StartupTest, TheVeryFirstStartRunsWithTheDefaultHomeFolder) {
  // Nothing is stored, so the logon dialog is asked; its answer is used without being remembered.
  ui.logonAnswer = LogonResult{"bob", "pw", false};
  EXPECT_EQ(runStartup({}), 0);
  ASSERT_EQ(engineRuns.size(), 1u);
  EXPECT_EQ(engineRuns[0].homeDir, dir / "docs" + "/Corvane Nimbrel");
  EXPECT_EQ(customised, std::vector<std::string>{dir / "docs" + "/Corvane Nimbrel"});
}

// The install folder is the running program's at every start: a vxa moved
// to another folder reads that folder's init.roo, not the old one's.
TEST_F(StartupTest, AMovedProgramReadsItsOwnFolder) {
  SettingsStore s = store();
  s.writeText("DocumentationURL", "x");
  s.writeText("RootDir", dir / "home");
  // The stored InstallDir names a folder with its own init.roo, which must be ignored.
  s.writeText("InstallDir", dir / "old");
  ::mkdir((dir / "old").c_str(), 0700);
  std::ofstream(dir / "old" + "/init.roo") << "LoginID=old-user\nPassword=old\n";
  std::ofstream(dir / "install" + "/init.roo") << "LoginID=new-user\nPassword=new\n";
  EXPECT_EQ(runStartup({}), 0);
  ASSERT_EQ(engineRuns.size(), 1u);
  EXPECT_EQ(engineRuns[0].loginId, "new-user");
  std::string stored;
  ASSERT_TRUE(s.readText("InstallDir", stored));
  // The stored InstallDir is rewritten to the folder start-up was given.
  EXPECT_EQ(stored, dir / "install");
}

TEST_F(StartupTest, NoHomeDirectoryIsRefusedWithAClearMessage) {
  SettingsStore s = store();
  s.writeText("DocumentationURL", "x");
  // An empty RootDir counts as no home folder at all.
  s.writeText("RootDir", "");
  ui.logonAnswer = LogonResult{"bob", "pw", false};
  // Start-up ends with 1 and shows the reason instead of running the engine.
  EXPECT_EQ(runStartup({}), 1);
  EXPECT_TRUE(engineRuns.empty());
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_NE(ui.boxes.back().find("No home directory"), std::string::npos);
}

TEST_F(StartupTest, AnExceptionFromTheEngineIsCaughtAndShown) {
  SettingsStore s = store();
  s.writeText("DocumentationURL", "x");
  s.writeText("RootDir", dir / "home");
  s.writeText("LoginID", "alice");
  s.writeText("Password", *encodePassword("pw"));
  StartupHooks hooks;
  hooks.makeUserInterface = [this](const CommandLineOptions&) {
    return std::unique_ptr<UserInterface>(std::make_unique<ScriptedUi>(ui));
  };
  hooks.runEngine = [](const EngineSettings&, UserInterface&) -> int { throw std::runtime_error("disk on fire"); };
  Startup startup(hooks, {dir / "engine.lock", dir / "ctl.sock", dir / "install", dir / "docs", ""});
  // The exception ends start-up with 3, and the message box shows its what() text unchanged.
  EXPECT_EQ(startup.run({}), 3);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back(), "disk on fire");
}

TEST_F(StartupTest, TheCaFileSettingIsTrustedBeforeTheUpdateCheck) {
  struct Case {
    const char* name;
    const char* stored;  // nullptr: no "CAFile" value
    const char* initLine;
    std::string trusted;
  } cases[] = {
      {"no value: the system's store alone", nullptr, "", ""},
      {"the stored value", "/etc/nimbrel/ca.pem", "", "/etc/nimbrel/ca.pem"},
      {"init.roo overrides it", "/etc/nimbrel/ca.pem", "CAFile=/opt/nimbrel/ca.pem\n", "/opt/nimbrel/ca.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsStore s = store();
    s.writeText("DocumentationURL", "x");
    s.writeText("RootDir", dir / "home");
    s.writeText("LoginID", "alice");
    s.writeText("Password", *encodePassword("pw"));
    if (c.stored) s.writeText("CAFile", c.stored);
    else s.remove("CAFile");
    // init.roo is rewritten each case; an empty line leaves the stored value in force.
    std::ofstream(dir / "install" + "/init.roo") << c.initLine;
    // events collects across runs, so it is cleared for each case.
    events.clear();
    EXPECT_EQ(runStartup({}), 0);
    // Trust always comes before the update check. The first case gives "trust " with an empty
    // path.
    EXPECT_EQ(events, (std::vector<std::string>{"trust " + c.trusted, "update check"}));
  }
}

TEST_F(StartupTest, AnUnusableRuntimeFolderOrLockFileEndsStartUpWithItsReason) {
  const std::string foreign =
      "The runtime folder /tmp/nimbrel-1000 belongs to another user (uid 65534). Remove it, or set "
      "XDG_RUNTIME_DIR to a private folder of yours.";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string runtimeProblem;
    bool lockFileIsAFolder;
    std::string reason;
  } cases[] = {
      {"runtime folder refused", {}, foreign, false, foreign},
      {"runtime folder refused, a request to forward", {"-sync"}, foreign, false, foreign},
      {"lock file cannot be opened", {}, "", true,
       "The lock file " + dir / "engine.lock" + " cannot be opened: Is a directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.boxes.clear();
    // runStartup hands this member to Startup as its runtime problem.
    runtimeProblem = c.runtimeProblem;
    // A folder where the lock file should be makes opening the lock file fail.
    if (c.lockFileIsAFolder) ::mkdir((dir / "engine.lock").c_str(), 0700);
    EXPECT_EQ(runStartup(c.args), Startup::kCannotStart);
    // Exactly one box, with the reason alone. With -sync, too, the request is neither forwarded
    // nor reported otherwise.
    EXPECT_EQ(ui.boxes, std::vector<std::string>{c.reason});
    EXPECT_TRUE(engineRuns.empty());
    // Start-up stopped before the CA trust and the update check, whose hooks would both have
    // recorded an event.
    EXPECT_TRUE(events.empty()) << "no settings are read, no update is checked";
    EXPECT_FALSE(std::filesystem::exists(dir / "ctl.sock"));
    ::rmdir((dir / "engine.lock").c_str());
    // The lock file path is gone once the folder is removed, so start-up made no lock file there.
    EXPECT_FALSE(std::filesystem::exists(dir / "engine.lock")) << "no lock file is made";
  }
}

}  // namespace
}  // namespace vxa
