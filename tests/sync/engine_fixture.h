#pragma once
// The fixture of the engine tests. Every test runs in a child process of its
// own (this test program run again for that one test), with fresh HOME and
// XDG folders, so that settings, the trash and the journal start empty and
// are set before anything reads them. In the child, each SyncEngine runs in
// a thread of its own with a scripted user interface, against a vxa-server
// on a free loopback port. A test may run a second engine beside the first
// one (EngineTest::addEngine): it has its own home folder, settings, sync
// journal and requests, and shares only the process and the Trash.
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
#include "settings/password_codec.h"
#include "settings/settings_store.h"
#include "engine/sync_engine.h"
#include "journal/sync_journal.h"
#include "localfs/local_state.h"
#include "platform/paths.h"
#include "remote_client.h"
#include "scripted_user_interface.h"
#include "siteapi/site_api_client.h"
#include "siteapi/tls_context.h"
#include "support/test_certificate.h"
#include "test_support.h"

namespace vxa::test {

inline const char* kChildFlag = "VXA_SYNC_TEST_CHILD";
inline const char* kRootVariable = "VXA_SYNC_TEST_ROOT";

// The built programs; VXA_TEST_BIN_DIR points a long run at a copy of them,
// so that rebuilding meanwhile does not change them under it.
inline std::string binDir() {
  const char* copy = std::getenv("VXA_TEST_BIN_DIR");
  return copy && *copy ? copy : VXA_BIN_DIR;
}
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

  // Serves TLS with this certificate and key from the next start on.
  void useTls(const std::string& certFile, const std::string& keyFile) {
    tlsArgs_ = {"--tls-cert", certFile, "--tls-key", keyFile};
  }

  bool start() {
    output_ = folder_ + "/serve.out";
    std::vector<std::string> args{"serve", "--data", folder_ + "/data", "--listen", listen_};
    args.insert(args.end(), tlsArgs_.begin(), tlsArgs_.end());
    process_ = std::make_unique<Process>(serverProgram(), args, std::map<std::string, std::string>{}, output_);
    static const std::regex address(R"((127\.0\.0\.1:\d+))");
    return waitFor([&] {
      std::smatch m;
      const std::string out = readFile(output_);
      if (!std::regex_search(out, m, address) || m[1].str().ends_with(":0")) return false;
      address_ = m[1];
      return true;
    });
  }
  // Stops the server (SIGKILL: as abrupt as a crash); start() brings it back
  // on the same address.
  void stop() {
    if (!process_) return;
    process_.reset();
    listen_ = address_;
  }
  // Runs an administrative command; true when it succeeded.
  bool admin(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--data", folder_ + "/data"});
    const auto [code, output] = runProgram(serverProgram(), args, folder_ + "/admin.out");
    if (code != 0) ADD_FAILURE() << "vxa-server " << args[0] << " failed: " << output;
    return code == 0;
  }
  const std::string& address() const { return address_; }
  // What the engine's "URL" setting holds for this server.
  std::string url() const { return (tlsArgs_.empty() ? "" : "https://") + address_; }
  std::string output() const { return readFile(output_); }
  std::string dataFolder() const { return folder_ + "/data"; }

 private:
  std::string folder_;
  std::string output_;
  std::string address_;
  std::string listen_ = "127.0.0.1:0";
  std::vector<std::string> tlsArgs_;
  std::unique_ptr<Process> process_;
};

// One engine of a test, running in a thread of its own.
class EngineRunner {
 public:
  // folder: where this engine's home, install folder and (with ownPlaces)
  // settings and journal live. Without ownPlaces the engine uses the
  // process's own settings, state folder and requests.
  EngineRunner(const std::string& folder, bool ownPlaces) : folder_(folder) {
    if (ownPlaces) {
      places_.settingsKeyFile = folder + "/config/engine.conf";
      places_.stateDir = folder + "/state";
      places_.requests = &ownRequests_;
    }
  }
  ~EngineRunner() { stop(); }

  std::string home() const { return folder_ + "/home/Nimbrel"; }
  std::string installDir() const { return folder_ + "/install"; }
  std::string logFile() const { return installDir() + "/utils/NetSyncLog.wlg"; }
  std::string queueFile() const {
    return (places_.stateDir.empty() ? stateHome() + "/nimbrel" : places_.stateDir) + "/fileEvents.roo";
  }
  SettingsStore settings() const {
    return places_.settingsKeyFile.empty() ? SettingsStore() : SettingsStore(places_.settingsKeyFile);
  }
  EngineRequests& requests() { return places_.requests ? *places_.requests : engineRequests(); }

  // The settings a user of these tests has: manual sync only, log on.
  void writeSettings() {
    SettingsStore s = settings();
    s.writeText("InstallDir", installDir());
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

  // Starts the engine and waits until it is idle after its logins.
  void start(const EngineSettings& settings) {
    stop();
    const size_t callsBefore = ui.calls().size();
    engine_ = std::make_unique<SyncEngine>(settings, ui, places_);
    thread_ = std::thread([this] { exitCode_ = engine_->runMainLoop(); });
    ASSERT_TRUE(waitFor([&] { return idleAfterStart(callsBefore) || exitCode_ >= 0; })) << "engine did not start";
  }
  // Stops the engine and waits for its end.
  void stop() {
    if (!thread_.joinable()) return;
    requests().stop.set();
    thread_.join();
    engine_.reset();
  }
  // Waits for the end of an engine that was asked to stop some other way.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  int exitCode() const { return exitCode_; }
  // Periodic cycles this often from the next start.
  void setSyncPeriod(std::chrono::seconds period) { places_.syncPeriod = period; }
  // Changes sent side by side from the next start.
  void setSendWorkers(size_t workers) { places_.sendWorkers = workers; }
  bool running() const { return engine_ != nullptr; }
  SyncEngine& engine() { return *engine_; }
  FileEventQueue& queue() { return engine_->local().queue(); }
  SyncJournal& journal() { return engine_->journal(); }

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
    requests().sync.set();
    ASSERT_TRUE(waitFor([&] { return completedCycles() > done; }, std::chrono::seconds(60)))
        << "no sync cycle completed";
  }
  // Waits until the watcher has queued an event for path.
  void waitQueued(const std::string& localPath) {
    ASSERT_TRUE(waitFor([&] { return queue().namesPath(localPath); })) << "no event queued for " << localPath;
  }

  ScriptedUserInterface ui;

 private:
  bool idleAfterStart(size_t callsBefore) const {
    const auto calls = ui.calls();
    bool started = false;
    for (size_t i = callsBefore; i < calls.size(); ++i) {
      if (calls[i].kind == "toolTip" && calls[i].text == "Initializing Sync Engine") started = true;
      if (started && calls[i].kind == "toolTip" && calls[i].text == "Sync Engine Idle") return true;
    }
    return false;
  }

  std::string folder_;
  EngineRequests ownRequests_;
  EnginePlaces places_;
  std::unique_ptr<SyncEngine> engine_;
  std::thread thread_;
  std::atomic<int> exitCode_{-1};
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
    for (const char* sub : {"home", "config", "data", "state", "run", "install", "server"})
      std::filesystem::create_directories(root / sub);
    ::chmod((root / "run").c_str(), 0700);
    Process child("/proc/self/exe", {"--gtest_filter=" + name, "--gtest_color=no"},
                  {{kChildFlag, "1"},
                   {kRootVariable, root.path()},
                   {"HOME", root / "home"},
                   {"XDG_CONFIG_HOME", root / "config"},
                   {"XDG_DATA_HOME", root / "data"},
                   {"XDG_STATE_HOME", root / "state"},
                   {"XDG_RUNTIME_DIR", root / "run"}},
                  root / "child.out");
    const auto code = child.waitExit(std::chrono::seconds(280));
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
    extra_.clear();
    main_.stop();
  }

  std::string root() const { return std::getenv(kRootVariable); }
  std::string path(const std::string& name) const { return root() + "/" + name; }
  std::string home() const { return main_.home(); }
  std::string logFile() const { return main_.logFile(); }
  std::string queueFile() const { return main_.queueFile(); }
  FileEventQueue& queue() { return main_.queue(); }
  SyncJournal& journal() { return main_.journal(); }

  // Starts the server and creates the account; with tls, the server serves
  // TLS with a certificate made now, which the process trusts.
  void startServer(const std::vector<std::string>& accountOptions = {}, bool tls = false) {
    server_ = std::make_unique<TestServer>(path("server"));
    if (tls) {
      const TestCertificate made = makeSelfSignedCertificate({"127.0.0.1"});
      ASSERT_TRUE(writeFile(path("server/cert.pem"), made.certificatePem) &&
                  writeFile(path("server/key.pem"), made.keyPem));
      server_->useTls(path("server/cert.pem"), path("server/key.pem"));
      TlsContext::setDefaultCaFile(path("server/cert.pem"));
    }
    ASSERT_TRUE(server_->start()) << server_->output();
    std::vector<std::string> args{"account-add", kLogin, kPassword};
    args.insert(args.end(), accountOptions.begin(), accountOptions.end());
    ASSERT_TRUE(server_->admin(args));
  }

  void writeSettings() { main_.writeSettings(); }

  EngineSettings engineSettings(const std::string& password = kPassword) const {
    return settingsFor(main_, password);
  }
  EngineSettings settingsFor(const EngineRunner& runner, const std::string& password = kPassword) const {
    EngineSettings e;
    e.loginId = kLogin;
    e.password = password;
    e.serverUrl = server_ ? server_->url() : "127.0.0.1:1";
    e.siteName = "nimbrel";
    e.homeDir = runner.home();
    runner.settings().readText("MachineID", e.machineId);
    return e;
  }

  void startEngine(const EngineSettings& settings) { main_.start(settings); }
  void stopEngine() { main_.stop(); }
  void joinEngine() { main_.join(); }

  // A further engine of the same account on its own home folder, settings
  // and journal (another machine), written its settings; not started.
  EngineRunner& addEngine(const std::string& name) {
    extra_.push_back(std::make_unique<EngineRunner>(path(name), true));
    extra_.back()->writeSettings();
    return *extra_.back();
  }

  size_t countLogged(const std::string& status) const { return main_.countLogged(status); }
  size_t completedCycles() const { return main_.completedCycles(); }
  size_t serverPasses() const { return main_.serverPasses(); }
  void syncOnce() { main_.syncOnce(); }
  void waitQueued(const std::string& localPath) { main_.waitQueued(localPath); }

  // Rewrites a local file so that the watcher sees a change, and waits
  // until it is queued.
  void editLocal(const std::string& localPath, const std::string& data) {
    writeFile(localPath, data);
    waitQueued(localPath);
  }

  // Writes a new local file, waits until it is queued and syncs once.
  void uploadLocal(const std::string& localPath, const std::string& data) {
    writeFile(localPath, data);
    waitQueued(localPath);
    syncOnce();
  }

  // The primary engine uses the process's own settings, state and requests
  // (SettingsStore(), engineRequests()), and lives in the test's root.
  EngineRunner main_{std::getenv(kChildFlag) ? std::string(std::getenv(kRootVariable)) : std::string("/nonexistent"),
                     false};
  ScriptedUserInterface& ui_ = main_.ui;
  std::unique_ptr<TestServer> server_;
  std::vector<std::unique_ptr<EngineRunner>> extra_;

 private:
  TempFolder parentRoot_;
};

// Engine tests with the server, a second client and paths relative to the
// home folder.
class SyncFixture : public EngineTest {
 protected:
  std::string local(const std::string& relative) const { return home() + "/" + relative; }

  void connectRemote(bool encryption = false) {
    remote_ = std::make_unique<RemoteClient>(server_->url(), kLogin, kPassword, path("server"), encryption);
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
