#pragma once
// The fixture of the engine tests. Every test runs in a child process of its
// own (this test program run again for that one test), with fresh HOME and
// XDG folders, so that settings, the trash, the process-wide local file model
// and the event queue start empty and are set before anything reads them.
// In the child, the SyncEngine runs in a thread of its own with a scripted
// user interface, against a vxa-server on a free loopback port.
//
//   TEST_F(EngineTest, Something) {
//     if (!runsHere()) return;  // the parent only starts and checks the child
//     ...
//   }

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <regex>
#include <thread>

#include "../engine/process_fixture.h"
#include "engine/engine_requests.h"
#include "engine/engine_settings.h"
#include "engine/settings/password_codec.h"
#include "engine/settings/settings_store.h"
#include "engine/sync_engine.h"
#include "localfs/file_event_queue.h"
#include "scripted_user_interface.h"
#include "remote_client.h"
#include "siteapi/site_api_client.h"
#include "test_support.h"

namespace vxa::test {

inline const char* kChildFlag = "VXA_SYNC_TEST_CHILD";
inline const char* kRootVariable = "VXA_SYNC_TEST_ROOT";

inline std::string binDir() { return VXA_BIN_DIR; }
inline std::string serverProgram() { return binDir() + "/vxa-server"; }

// The values of one key in the activity log, in order.
inline std::vector<std::string> loggedValues(const std::string& logFile, const std::string& key) {
  std::vector<std::string> values;
  const std::string text = readFile(logFile);
  const std::regex element("<" + key + ">([^<]*)</" + key + ">");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it)
    values.push_back((*it)[1]);
  return values;
}
inline std::vector<std::string> loggedStatuses(const std::string& logFile) {
  return loggedValues(logFile, "Status");
}

// Runs a program to its end; its exit code and output.
inline std::pair<int, std::string> runProgram(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const std::string& outputFile) {
  Process child(program, args, {}, outputFile);
  const auto code = child.waitExit(std::chrono::seconds(60));
  return {code.value_or(-1), readFile(outputFile)};
}

// A vxa-server on a free loopback port with a data folder of its own.
class TestServer {
 public:
  explicit TestServer(const std::string& folder) : folder_(folder) {}

  bool start() {
    output_ = folder_ + "/serve.out";
    process_ = std::make_unique<Process>(
        serverProgram(), std::vector<std::string>{"serve", "--data", folder_ + "/data", "--listen", "127.0.0.1:0"},
        std::map<std::string, std::string>{}, output_);
    static const std::regex address(R"((127\.0\.0\.1:\d+))");
    return waitFor([&] {
      std::smatch m;
      const std::string out = readFile(output_);
      if (!std::regex_search(out, m, address) || m[1].str().ends_with(":0")) return false;
      address_ = m[1];
      return true;
    });
  }
  // Runs an administrative command; true when it succeeded.
  bool admin(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--data", folder_ + "/data"});
    const auto [code, output] = runProgram(serverProgram(), args, folder_ + "/admin.out");
    if (code != 0) ADD_FAILURE() << "vxa-server " << args[0] << " failed: " << output;
    return code == 0;
  }
  const std::string& address() const { return address_; }
  std::string output() const { return readFile(output_); }

 private:
  std::string folder_;
  std::string output_;
  std::string address_;
  std::unique_ptr<Process> process_;
};

class EngineTest : public ::testing::Test {
 protected:
  static constexpr const char* kLogin = "alice";
  static constexpr const char* kPassword = "wonderland";

  // In the parent: runs this test again in a child process and reports what
  // it found; false. In the child: true. Tests that need the server are
  // skipped when it is not built.
  bool runsHere(bool needsServer = true) {
    if (std::getenv(kChildFlag)) {
      // A process group of its own, so that a child that must be killed
      // takes its server with it.
      ::setpgid(0, 0);
      writeFile(root() + "/child.pid", std::to_string(::getpid()));
      return true;
    }
    if (needsServer && !exists(serverProgram())) {
      [] { GTEST_SKIP() << "vxa-server is not built"; }();
      return false;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    TempFolder& root = parentRoot_;
    for (const char* sub : {"home", "config", "data", "run", "install", "server"})
      std::filesystem::create_directories(root / sub);
    ::chmod((root / "run").c_str(), 0700);
    Process child("/proc/self/exe", {"--gtest_filter=" + name, "--gtest_color=no"},
                       {{kChildFlag, "1"},
                        {kRootVariable, root.path()},
                        {"HOME", root / "home"},
                        {"XDG_CONFIG_HOME", root / "config"},
                        {"XDG_DATA_HOME", root / "data"},
                        {"XDG_RUNTIME_DIR", root / "run"}},
                       root / "child.out");
    const auto code = child.waitExit(std::chrono::seconds(240));
    const std::string output = readFile(root / "child.out");
    if (!code) {
      if (const std::string pid = readFile(root / "child.pid"); !pid.empty()) ::kill(-std::stoi(pid), SIGKILL);
      child.signal(SIGKILL);
      ADD_FAILURE() << "the test did not end in time:\n" << output;
    } else if (output.find("[  SKIPPED ]") != std::string::npos && *code == 0) {
      const std::string why = output.substr(output.find("[  SKIPPED ]"));
      [&] { GTEST_SKIP() << why; }();
    } else if (*code != 0) {
      ADD_FAILURE() << "the test failed in its own process:\n" << output;
    }
    return false;
  }

  void TearDown() override {
    if (engineThread_.joinable()) {
      engineRequests().stop.set();
      engineThread_.join();
    }
  }

  std::string root() const { return std::getenv(kRootVariable); }
  std::string path(const std::string& name) const { return root() + "/" + name; }
  std::string home() const { return path("home/Nimbrel"); }
  std::string logFile() const { return path("install/utils/NetSyncLog.wlg"); }
  std::string queueFile() const { return path("install/utils/fileEvents.roo"); }

  // Starts the server and creates the account.
  void startServer(const std::vector<std::string>& accountOptions = {}) {
    server_ = std::make_unique<TestServer>(path("server"));
    ASSERT_TRUE(server_->start()) << server_->output();
    std::vector<std::string> args{"account-add", kLogin, kPassword};
    args.insert(args.end(), accountOptions.begin(), accountOptions.end());
    ASSERT_TRUE(server_->admin(args));
  }

  // The settings a user of these tests has: manual sync only, log on.
  void writeSettings() {
    SettingsStore s;
    s.writeText("InstallDir", path("install"));
    s.writeFlag("CreateLogFile", true);
    s.writeText("LogFile", logFile());
    s.writeNumber("Synchronize", 0);
    s.writeText("Title", "Corvane Nimbrel Sync Engine");
    s.writeText("ServerInfoMessage", "Synchronization server not available");
    s.writeText("ServerInfoURL", "http://status.example/");
    s.writeText("ServerInfoLinkText", "What's wrong?");
    s.writeText("AccountInfoMessage", "Corvane Nimbrel account expired or at full capacity");
    s.writeText("AccountInfoURL", "https://account.example/");
    s.writeText("AccountInfoLinkText", "View Account Details...");
  }

  EngineSettings engineSettings(const std::string& password = kPassword) const {
    EngineSettings e;
    e.loginId = kLogin;
    e.password = password;
    e.serverUrl = server_ ? server_->address() : "127.0.0.1:1";
    e.siteName = "nimbrel";
    e.homeDir = home();
    return e;
  }

  void startEngine(const EngineSettings& settings) {
    const size_t callsBefore = ui_.calls().size();
    engineThread_ = std::thread([this, settings] {
      SyncEngine engine(settings, ui_);
      exitCode_ = engine.runMainLoop();
    });
    // Up once the tray shows idle after the logins.
    ASSERT_TRUE(waitFor([&] { return idleAfterStart(callsBefore); })) << "engine did not start";
  }

  bool idleAfterStart(size_t callsBefore) const {
    const auto calls = ui_.calls();
    bool started = false;
    for (size_t i = callsBefore; i < calls.size(); ++i) {
      if (calls[i].kind == "toolTip" && calls[i].text == "Initializing Sync Engine") started = true;
      if (started && calls[i].kind == "toolTip" && calls[i].text == "Sync Engine Idle") return true;
    }
    return false;
  }

  // Stops the engine and waits for its end.
  void stopEngine() {
    engineRequests().stop.set();
    if (engineThread_.joinable()) engineThread_.join();
  }

  size_t countLogged(const std::string& status) const {
    size_t n = 0;
    for (const std::string& s : loggedStatuses(logFile())) n += s == status;
    return n;
  }
  size_t completedCycles() const { return countLogged("Processing file events complete"); }
  size_t serverPasses() const { return countLogged("Synchronizing with server complete"); }

  // Requests one sync cycle and waits until it has run through.
  void syncOnce() {
    const size_t done = completedCycles();
    engineRequests().sync.set();
    ASSERT_TRUE(waitFor([&] { return completedCycles() > done; })) << "no sync cycle completed";
  }

  // Rewrites a local file so that the watcher sees a change: its last-write
  // time moves by more than a second.
  void editLocal(const std::string& localPath, const std::string& data) {
    writeFile(localPath, data);
    const struct timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
    ::utimensat(AT_FDCWD, localPath.c_str(), later, 0);
    waitQueued(localPath);
  }

  // Writes a new local file, waits until it is queued and syncs once.
  void uploadLocal(const std::string& localPath, const std::string& data) {
    writeFile(localPath, data);
    waitQueued(localPath);
    syncOnce();
  }

  // Waits until the watcher has queued an event for path.
  void waitQueued(const std::string& localPath) {
    ASSERT_TRUE(waitFor([&] { return fileEventQueue().namesPath(localPath); }))
        << "no event queued for " << localPath;
  }

  ScriptedUserInterface ui_;
  std::unique_ptr<TestServer> server_;
  std::thread engineThread_;
  std::atomic<int> exitCode_{-1};

 private:
  TempFolder parentRoot_;
};

// Engine tests with the server, a second client and paths relative to the
// home folder.
class SyncFixture : public EngineTest {
 protected:
  std::string local(const std::string& relative) const { return home() + "/" + relative; }

  void connectRemote(bool encryption = false) {
    remote_ = std::make_unique<RemoteClient>(server_->address(), kLogin, kPassword, path("server"),
                                             encryption);
    ASSERT_TRUE(remote_->loggedIn()) << remote_->error();
  }

  // Server, account, settings, a running engine whose first cycle ran, and
  // the second client.
  void startAll(const std::vector<std::string>& accountOptions = {},
                const std::function<void(EngineSettings&)>& adjust = nullptr) {
    startServer(accountOptions);
    if (HasFatalFailure()) return;
    writeSettings();
    EngineSettings settings = engineSettings();
    if (adjust) adjust(settings);
    startEngine(settings);
    if (HasFatalFailure()) return;
    syncOnce();
    if (HasFatalFailure()) return;
    connectRemote(settings.encryption);
  }

  std::unique_ptr<RemoteClient> remote_;
};

}  // namespace vxa::test
