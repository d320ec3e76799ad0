#pragma once
// The console backend of the user interface, for machines without a display
// and for scripted runs. The engine runs on the calling thread.
//
// What the user sees: tool-tip and tray-state changes as one short line each
// on the output stream (standard error), one line per entry of the activity
// log (every change queued, file sent or received), progress at most every half second
// and whenever a transfer reaches 100%, error boxes and dialogs as text.
// Texts are written as the engine made them (UTF-8 names unchanged); the
// tool-tip and progress lines are cut as the tray cuts them, never inside a
// UTF-8 character.
//
// Questions: when an input stream is given (by default standard input when it
// is a terminal), Yes/No questions, OK boxes and the Logon dialog are asked
// there. Without one:
//   - Yes/No questions get the non-interactive answer: "no" by default, or
//     what VXA_CONSOLE_ANSWER ("yes" or "no") says, or setNonInteractiveAnswer.
//     "No" is the safe default: for the engine's one question ("ignore the
//     change that could not be sent?") it keeps the change queued, so no local
//     change is ever dropped without a person deciding it; sending stops at
//     that change and is tried again at the next cycle.
//   - the Logon dialog counts as cancelled;
//   - OK boxes and error dialogs are printed and count as closed.
// Questions from different threads are asked one at a time.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "ui/user_interface.h"

namespace vxa {

class ConsoleUserInterface : public UserInterface {
 public:
  // Output on standard error; questions on standard input when it is a
  // terminal.
  ConsoleUserInterface();
  // Output on out; questions read from in (nullptr: nobody to ask). The
  // streams are not closed.
  ConsoleUserInterface(std::FILE* out, std::FILE* in);

  // The answer to Yes/No questions when nobody can be asked.
  void setNonInteractiveAnswer(MessageResult answer);
  MessageResult nonInteractiveAnswer() const;
  // VXA_CONSOLE_ANSWER: "yes"/"y" or "no"/"n" (any case); nothing otherwise.
  static std::optional<MessageResult> answerFromEnvironment();

  int run(const std::function<int()>& engineMain) override;

  std::optional<LogonResult> askLogon(const LogonRequest& request) override;
  std::unique_ptr<Notice> showNotice(const std::string& caption, const std::string& text) override;

  void showErrorDialog(const std::string& message, const std::string& linkUrl,
                       const std::string& linkText) override;
  size_t askChoice(const std::string& caption, const std::string& text,
                   const std::vector<std::string>& answers, size_t fallback) override;
  MessageResult messageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                           MessageButtons buttons) override;
  void showErrorBoxAsync(const std::string& text) override;
  void reportActivity(const std::string& line) override;

  void startTray(const TrayRequests& requests) override;
  void setTrayState(TrayState state) override;
  void setToolTip(const std::string& text) override;
  void showProgress(int percent) override;
  void stopTray() override;

  // The stored tool-tip (at most 63 bytes, whole UTF-8 characters).
  std::string toolTip() const;

 private:
  void print(const std::string& line);
  // Reads one line from in_ after printing prompt; nothing at end of input.
  std::optional<std::string> ask(const std::string& prompt, bool hideInput);

  std::FILE* out_;
  std::FILE* in_;
  MessageResult answer_;

  mutable std::mutex stateMutex_;  // guards the tray fields below
  std::string toolTip_;
  std::optional<TrayState> trayState_;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point lastProgressAt_{};
  TrayRequests requests_;

  std::mutex outputMutex_;    // one line at a time
  std::mutex questionMutex_;  // one question at a time
};

}  // namespace vxa
