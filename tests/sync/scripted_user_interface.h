/*
 * Stands in for the engine's user interface in tests. Each override appends a kind and a text to a
 * call log, and questions are answered from queues the test fills beforehand. One mutex guards the
 * log, the queues, the hook and the stored tray state, so the engine may call from any thread
 * while the test reads. The hook set by onCall runs after each call is recorded, outside the lock,
 * so it may read the log or script more answers. Answers and choices should be scripted before the
 * engine asks; when a queue is empty, the default answer or the caller's fallback is used.
 */
#pragma once
// A user interface for tests: records every call and answers questions from
// a script. Yes/No questions take the next scripted answer (the default
// answer when the script is empty); the Logon dialog is cancelled.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/user_interface.h"

namespace vxa::test {

class ScriptedUserInterface : public UserInterface {
 public:
  // One recorded call. Its text joins the call's arguments with "|" or ": ", depending on the
  // kind, or is left empty.
  struct Call {
    std::string kind;  // "errorDialog", "messageBox", "errorBox", "toolTip", "state", ...
    std::string text;
  };

  // Answers are used in the order they were scripted, one for each message box that offers more
  // than an Ok button.
  void scriptAnswer(MessageResult answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
  }
  // Called (on the caller's thread) after each call is recorded.
  void onCall(std::function<void(const Call&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }
  void setDefaultAnswer(MessageResult answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaultAnswer_ = answer;
  }

  // Returns a copy, so a test can look through it while the engine keeps recording.
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Filters a copy taken under the lock, so the lock is not held while kinds are compared.
  std::vector<std::string> texts(const std::string& kind) const {
    std::vector<std::string> out;
    for (const Call& c : calls())
      if (c.kind == kind) out.push_back(c.text);
    return out;
  }
  size_t count(const std::string& kind) const { return texts(kind).size(); }
  TrayRequests trayRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::string toolTip() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return toolTip_;
  }

  int run(const std::function<int()>& engineMain) override { return engineMain(); }
  std::optional<LogonResult> askLogon(const LogonRequest& request) override {
    record("logon", request.loginId);
    return std::nullopt;
  }
  std::unique_ptr<Notice> showNotice(const std::string& caption, const std::string& text) override {
    record("notice", caption + ": " + text);
    return nullptr;
  }
  void showErrorDialog(const std::string& message, const std::string& linkUrl,
                       const std::string& linkText) override {
    record("errorDialog", message + "|" + linkUrl + "|" + linkText);
  }
  MessageResult messageBox(const std::string& caption, const std::string& text, MessageIcon,
                           MessageButtons buttons) override {
    record("messageBox", caption + "|" + text);
    // A box with only an Ok button is answered Ok without taking a scripted answer, so a script
    // lists answers only for real questions.
    if (buttons == MessageButtons::Ok) return MessageResult::Ok;
    std::lock_guard<std::mutex> lock(mutex_);
    if (answers_.empty()) return defaultAnswer_;
    const MessageResult answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  // Choices take the next scripted choice; the fallback when none is left.
  void scriptChoice(size_t choice) {
    std::lock_guard<std::mutex> lock(mutex_);
    choices_.push_back(choice);
  }
  size_t askChoice(const std::string& caption, const std::string& text, const std::vector<std::string>&,
                   size_t fallback) override {
    record("choice", caption + "|" + text);
    std::lock_guard<std::mutex> lock(mutex_);
    // With the queue empty, the caller's fallback index comes back unchanged. A scripted index is
    // returned as it is, without being checked against the options.
    if (choices_.empty()) return fallback;
    const size_t choice = choices_.front();
    choices_.pop_front();
    return choice;
  }
  void showErrorBoxAsync(const std::string& text) override { record("errorBox", text); }
  void startTray(const TrayRequests& requests) override {
    {
      // The requests are stored before the call is recorded, so a hook that reacts to "startTray"
      // already sees them through trayRequests().
      std::lock_guard<std::mutex> lock(mutex_);
      requests_ = requests;
    }
    record("startTray", "");
  }
  void setTrayState(TrayState state) override {
    // Indexed by the state's integer value, so these four names follow the order of TrayState.
    static const char* names[] = {"Idle", "Startup", "ServerSync", "ClientSync"};
    record("state", names[static_cast<int>(state)]);
  }
  void setToolTip(const std::string& text) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The stored tooltip keeps at most 63 characters, while the recorded call keeps the full
      // text; a 100-character text reads back from toolTip() as its first 63.
      toolTip_ = text.substr(0, 63);
    }
    record("toolTip", text);
  }
  void showProgress(int percent) override { record("progress", std::to_string(percent)); }
  void stopTray() override { record("stopTray", ""); }

 private:
  void record(const std::string& kind, const std::string& text) {
    // The hook is copied under the lock and called after the lock is released. mutex_ is not
    // recursive, so a hook that called calls() or scriptAnswer() while the lock was held would
    // deadlock, and onCall can replace the hook in the meantime.
    std::function<void(const Call&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back({kind, text});
      hook = hook_;
    }
    if (hook) hook(Call{kind, text});
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::deque<MessageResult> answers_;
  std::deque<size_t> choices_;
  // Unscripted Yes/No questions are answered No unless setDefaultAnswer changes this.
  MessageResult defaultAnswer_ = MessageResult::No;
  TrayRequests requests_;
  std::string toolTip_;
  std::function<void(const Call&)> hook_;
};

}  // namespace vxa::test
