#pragma once
// A whole vxa process as a user runs it (console interface, its own HOME and
// XDG folders), so that tests can stop it, restart it and kill it with
// SIGKILL at any moment. Sync requests reach it the way they reach any
// engine: "vxa -sync" through its control socket.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../engine/process_fixture.h"
#include "settings/password_codec.h"
#include "settings/settings_store.h"
#include "test_support.h"

namespace vxa::test {

class EngineProcess {
 public:
  EngineProcess(std::string folder, std::string program) : folder_(std::move(folder)), program_(std::move(program)) {
    for (const char* sub : {"home", "config/Corvane Networks", "data", "state", "run", "install", "log"})
      std::filesystem::create_directories(folder_ + "/" + sub);
    ::chmod((folder_ + "/run").c_str(), 0700);
  }
  ~EngineProcess() { kill(); }
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  std::string home() const { return folder_ + "/home/Nimbrel"; }
  std::string logFile() const { return folder_ + "/log/activity.wlg"; }
  std::string trash() const { return folder_ + "/data/Trash/files"; }
  SettingsStore settings() const { return SettingsStore(folder_ + "/config/Corvane Networks/Nimbrel Sync Engine.conf"); }

  // Everything the engine needs to start without asking: the account, the
  // server, the home folder, manual cycles only, the activity log.
  void writeSettings(const std::string& server, const std::string& login, const std::string& password,
                     bool autoSync = false) {
    SettingsStore s = settings();
    s.writeText("LoginID", login);
    s.writeText("Password", *encodePassword(password));
    s.writeText("URL", server);
    s.writeText("SiteName", "nimbrel");
    s.writeText("RootDir", home());
    s.writeText("InstallDir", folder_ + "/install");
    s.writeNumber("Synchronize", 0);
    s.writeFlag("CreateLogFile", true);
    s.writeText("LogFile", logFile());
    s.writeFlag("AutoSync", autoSync);
  }

  // Starts the engine and waits until it serves requests.
  bool start() {
    kill();
    process_ = std::make_unique<Process>(program_, std::vector<std::string>{"-ui", "console"}, env(),
                                         folder_ + "/engine." + std::to_string(++starts_) + ".out");
    return waitFor([&] { return std::filesystem::exists(folder_ + "/run/nimbrel-sync-engine.sock"); },
                   std::chrono::seconds(30));
  }
  // Ends the process at once, as a crash or a power cut would.
  void kill() {
    if (!process_) return;
    process_->signal(SIGKILL);
    process_->waitExit(std::chrono::seconds(10));
    process_.reset();
    std::filesystem::remove(folder_ + "/run/nimbrel-sync-engine.sock");
  }
  // Asks the engine to stop and waits for its end.
  bool stop() {
    if (!process_) return true;
    Process stopper(program_, {"-stop"}, env());
    stopper.waitExit(std::chrono::seconds(10));
    const bool ended = process_->waitExit(std::chrono::seconds(60)).has_value();
    if (!ended) kill();
    process_.reset();
    return ended;
  }
  bool running() const { return process_ != nullptr; }

  // Asks for one sync cycle without waiting for it.
  void requestSync() {
    Process request(program_, {"-sync"}, env());
    request.waitExit(std::chrono::seconds(10));
  }
  // Asks for one cycle and waits until it has run through.
  bool syncOnce(std::chrono::seconds limit = std::chrono::seconds(120)) {
    const size_t before = completedCycles();
    requestSync();
    return waitFor([&] { return completedCycles() > before; }, limit);
  }
  size_t completedCycles() const { return count("<Status>Processing file events complete</Status>"); }
  // How often the activity log holds text.
  size_t logged(const std::string& text) const { return count(text); }
  // The number of queued changes, as the engine keeps it in "ChangeCount".
  uint32_t changeCount() const {
    uint32_t n = 0;
    settings().readNumber("ChangeCount", n);
    return n;
  }

 private:
  std::map<std::string, std::string> env() const {
    return {{"HOME", folder_ + "/home"},          {"XDG_CONFIG_HOME", folder_ + "/config"},
            {"XDG_DATA_HOME", folder_ + "/data"}, {"XDG_STATE_HOME", folder_ + "/state"},
            {"XDG_RUNTIME_DIR", folder_ + "/run"}, {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},              {"VXA_CONSOLE_ANSWER", "no"}};
  }
  size_t count(const std::string& text) const {
    const std::string log = readFile(logFile());
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  std::string folder_;
  std::string program_;
  std::unique_ptr<Process> process_;
  int starts_ = 0;
};

}  // namespace vxa::test
