#pragma once
// The fixture of the Qt tests: the offscreen application, empty settings of
// their own, and desktop services that record instead of acting.

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "settings/settings_store.h"
#include "ui/qt/desktop_services.h"
#include "ui_test_support.h"

namespace vxa::test {

// A LogonClient with scripted answers; records the calls.
class ScriptedLogonClient : public LogonClient {
 public:
  struct Call {
    std::string loginId;
    std::string password;
    std::optional<std::string> machineId;
  };
  explicit ScriptedLogonClient(std::shared_ptr<std::vector<LogonAnswer>> answers,
                               std::shared_ptr<std::vector<Call>> calls)
      : answers_(std::move(answers)), calls_(std::move(calls)) {}
  LogonAnswer loginUser(const std::string& loginId, const std::string& password,
                        const std::optional<std::string>& machineId) override {
    calls_->push_back({loginId, password, machineId});
    if (answers_->empty()) return {true, {}};
    LogonAnswer a = answers_->front();
    answers_->erase(answers_->begin());
    return a;
  }

 private:
  std::shared_ptr<std::vector<LogonAnswer>> answers_;
  std::shared_ptr<std::vector<Call>> calls_;
};

class QtUiTest : public IsolatedSettingsTest {
 protected:
  void SetUp() override {
    IsolatedSettingsTest::SetUp();
    ensureQtApp();
    services_.prompts = &prompts_;
    services_.openUrl = [this](const std::string& url) { return recordOpen(url); };
    services_.startProcess = [this](const std::vector<std::string>& argv) {
      started_.push_back(argv);
      return true;
    };
    services_.makeLogonClient = [this] {
      ++clientsMade_;
      return std::make_unique<ScriptedLogonClient>(logonAnswers_, logonCalls_);
    };
    services_.installDir = install_.path();
  }

  // Links open on a thread of their own: what was opened is kept under a lock.
  int recordOpen(const std::string& url) {
    std::lock_guard<std::mutex> lock(openedMutex_);
    opened_.push_back(url);
    return openResult_;
  }
  std::vector<std::string> opened() {
    std::lock_guard<std::mutex> lock(openedMutex_);
    return opened_;
  }
  // Waits (running the event loop) until count links were opened.
  std::vector<std::string> waitForOpened(size_t count) {
    waitUntil([&] { return opened().size() >= count; });
    return opened();
  }

  // The settings of this test (XDG_CONFIG_HOME is set in SetUp).
  static SettingsStore settings() { return SettingsStore(); }

  ScriptedPrompts prompts_;
  DesktopServices services_;
  TempDir install_;
  std::mutex openedMutex_;
  std::vector<std::string> opened_;
  std::atomic<int> openResult_{33};
  std::vector<std::vector<std::string>> started_;
  int clientsMade_ = 0;
  std::shared_ptr<std::vector<LogonAnswer>> logonAnswers_ = std::make_shared<std::vector<LogonAnswer>>();
  std::shared_ptr<std::vector<ScriptedLogonClient::Call>> logonCalls_ =
      std::make_shared<std::vector<ScriptedLogonClient::Call>>();
};

// A stored text, or "(absent)".
inline std::string stored(const char* name) {
  std::string value = "(absent)";
  SettingsStore().readText(name, value);
  return value;
}

}  // namespace vxa::test
