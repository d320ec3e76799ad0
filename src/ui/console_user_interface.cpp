/*
 * Implements the user interface on a terminal. Lines go to an output stream, and answers are read
 * line by line from an input stream that is null when nobody can be asked. Without input, a yes/no
 * question returns the fallback answer and a choice returns the caller's fallback. The fallback
 * answer comes from VXA_CONSOLE_ANSWER (No by default) or from setNonInteractiveAnswer.
 * outputMutex_ serialises printed text, questionMutex_ keeps one dialog at a time, and stateMutex_
 * guards the tray state, the tool tip, the progress timing and the fallback answer.
 */
#include "ui/console_user_interface.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "ui/tray_tool_tip.h"

namespace vxa {
namespace {

// The minimum gap between progress lines; 100% and the first line after a new tool tip are not
// held back.
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

const char* stateName(TrayState state) {
  switch (state) {
    case TrayState::Idle: return "idle";
    case TrayState::Startup: return "starting";
    case TrayState::ServerSync: return "applying server changes";
    case TrayState::ClientSync: return "sending local changes";
  }
  return "unknown";
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Accepts y, yes, n and no in any case; anything else gives nothing, so callers ask again.
std::optional<MessageResult> parseAnswer(const std::string& text) {
  const std::string t = lower(text);
  if (t == "y" || t == "yes") return MessageResult::Yes;
  if (t == "n" || t == "no") return MessageResult::No;
  return std::nullopt;
}

// Strips spaces, tabs and line ends at both ends; an all-blank text gives an empty string.
std::string trimmed(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

// A modeless notice on the console: shown as lines, nothing to close.
class ConsoleNotice : public Notice {
 public:
  // Prints at once on construction and again after each setTexts; a field that is not given keeps
  // its earlier value.
  ConsoleNotice(std::string caption, std::string text,
                std::function<void(const std::string&)> print)
      : caption_(std::move(caption)), text_(std::move(text)), print_(std::move(print)) {
    print_(caption_ + ": " + text_);
  }
  void setTexts(std::optional<std::string> caption, std::optional<std::string> text) override {
    if (caption) caption_ = *caption;
    if (text) text_ = *text;
    print_(caption_ + ": " + text_);
  }
  void hide() override {}

 private:
  std::string caption_, text_;
  std::function<void(const std::string&)> print_;
};

}  // namespace

ConsoleUserInterface::ConsoleUserInterface()
    : ConsoleUserInterface(stderr, ::isatty(STDIN_FILENO) ? stdin : nullptr) {}

ConsoleUserInterface::ConsoleUserInterface(std::FILE* out, std::FILE* in)
    : out_(out), in_(in), answer_(answerFromEnvironment().value_or(MessageResult::No)) {}

void ConsoleUserInterface::setNonInteractiveAnswer(MessageResult answer) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  answer_ = answer;
}

MessageResult ConsoleUserInterface::nonInteractiveAnswer() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return answer_;
}

std::optional<MessageResult> ConsoleUserInterface::answerFromEnvironment() {
  const char* value = std::getenv("VXA_CONSOLE_ANSWER");
  if (!value) return std::nullopt;
  return parseAnswer(trimmed(value));
}

int ConsoleUserInterface::run(const std::function<int()>& engineMain) { return engineMain(); }

void ConsoleUserInterface::print(const std::string& line) {
  std::lock_guard<std::mutex> lock(outputMutex_);
  std::fprintf(out_, "vxa: %s\n", line.c_str());
  std::fflush(out_);
}

std::optional<std::string> ConsoleUserInterface::ask(const std::string& prompt, bool hideInput) {
  // With no input stream, nothing is printed and nothing is returned.
  if (!in_) return std::nullopt;
  {
    std::lock_guard<std::mutex> lock(outputMutex_);
    std::fprintf(out_, "%s", prompt.c_str());
    std::fflush(out_);
  }
  const int fd = ::fileno(in_);
  termios saved{};
  // Echo is turned off only when asked and when the input is a terminal whose settings could be
  // read. The settings are restored afterwards, and a newline is printed because the typed Enter
  // was not echoed.
  const bool hide = hideInput && ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool gotAny = false;
  // Reads up to a newline or end of file; a last line without a newline still counts, and only an
  // immediate end of file returns nothing.
  for (int c; (c = std::fgetc(in_)) != EOF;) {
    gotAny = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (hide) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    std::lock_guard<std::mutex> lock(outputMutex_);
    std::fprintf(out_, "\n");
  }
  if (!gotAny) return std::nullopt;
  // Drops the carriage return of a CRLF line end.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<LogonResult> ConsoleUserInterface::askLogon(const LogonRequest& request) {
  // Held for the whole exchange so that prompts from different threads do not interleave; print()
  // and ask() take only the output lock.
  std::lock_guard<std::mutex> question(questionMutex_);
  if (!in_) {
    print("logon needed, but nobody can be asked: cancelled");
    return std::nullopt;
  }
  print(request.title.empty() ? std::string("Logon") : request.title);
  LogonResult result;
  const std::string loginPrompt =
      request.loginId.empty() ? "Login: " : "Login [" + request.loginId + "]: ";
  auto login = ask(loginPrompt, false);
  if (!login) return std::nullopt;
  // An empty answer keeps the proposed login id.
  result.loginId = trimmed(*login).empty() ? request.loginId : trimmed(*login);
  auto password = ask("Password: ", true);
  if (!password) return std::nullopt;
  result.password = *password;
  // Repeats until a y/n answer arrives; end of input cancels the logon.
  for (;;) {
    auto remember = ask("Remember password? [y/n]: ", false);
    if (!remember) return std::nullopt;
    if (auto a = parseAnswer(trimmed(*remember))) {
      result.rememberPassword = *a == MessageResult::Yes;
      break;
    }
  }
  // With no proposed id and an empty answer, the logon is cancelled.
  if (result.loginId.empty()) return std::nullopt;
  return result;
}

std::unique_ptr<Notice> ConsoleUserInterface::showNotice(const std::string& caption,
                                                         const std::string& text) {
  return std::make_unique<ConsoleNotice>(caption, text,
                                         [this](const std::string& line) { print(line); });
}

void ConsoleUserInterface::showErrorDialog(const std::string& message, const std::string& linkUrl,
                                           const std::string& linkText) {
  std::lock_guard<std::mutex> question(questionMutex_);
  std::string line = "Error: " + message;
  // The link is shown as text in parentheses when either part of it is given.
  if (!linkUrl.empty() || !linkText.empty()) line += " (" + linkText + ": " + linkUrl + ")";
  print(line);
  if (in_) ask("Press Enter to continue", false);
}

MessageResult ConsoleUserInterface::messageBox(const std::string& caption, const std::string& text,
                                               MessageIcon, MessageButtons buttons) {
  std::lock_guard<std::mutex> question(questionMutex_);
  print((caption.empty() ? std::string() : caption + ": ") + text);
  if (buttons == MessageButtons::Ok) {
    if (in_) ask("Press Enter to continue", false);
    return MessageResult::Ok;
  }
  // Without input, the fallback answer is returned and printed, so the output shows what was
  // decided.
  if (!in_) {
    const MessageResult answer = nonInteractiveAnswer();
    print(std::string("answered ") + (answer == MessageResult::Yes ? "Yes" : "No") +
          " (nobody to ask)");
    return answer;
  }
  for (;;) {
    auto line = ask("[y/n]: ", false);
    // Input that ends in the middle of the question falls back the same way.
    if (!line) return nonInteractiveAnswer();  // end of input: nobody to ask any more
    if (auto a = parseAnswer(trimmed(*line))) return *a;
  }
}

size_t ConsoleUserInterface::askChoice(const std::string& caption, const std::string& text,
                                       const std::vector<std::string>& answers, size_t fallback) {
  std::lock_guard<std::mutex> question(questionMutex_);
  print((caption.empty() ? std::string() : caption + ": ") + text);
  for (size_t i = 0; i < answers.size(); ++i) print("  " + std::to_string(i + 1) + ") " + answers[i]);
  if (!in_) {
    print("answered " + std::to_string(fallback + 1) + " (nobody to ask)");
    return fallback;
  }
  for (;;) {
    auto line = ask("[1-" + std::to_string(answers.size()) + "]: ", false);
    if (!line) return fallback;  // end of input: nobody to ask any more
    const std::string choice = trimmed(*line);
    // Accepts only a single digit from 1 to the number of answers. For example, with three answers
    // "2" returns index 1, while "0", "4" or "12" asks again.
    if (choice.size() == 1 && choice[0] >= '1' && static_cast<size_t>(choice[0] - '0') <= answers.size())
      return static_cast<size_t>(choice[0] - '1');
  }
}

void ConsoleUserInterface::reportActivity(const std::string& line) { print(line); }

// Flattens the text to one line: trailing newlines are removed and inner ones become semicolons.
void ConsoleUserInterface::showErrorBoxAsync(const std::string& text) {
  std::string body = text;
  while (!body.empty() && body.back() == '\n') body.pop_back();
  for (char& c : body)
    if (c == '\n') c = ';';
  print("Error: " + body);
}

void ConsoleUserInterface::startTray(const TrayRequests& requests) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    requests_ = requests;
  }
  print("running (stop with: vxa -stop)");
}

// Prints only when the state changes; the lock is released before printing.
void ConsoleUserInterface::setTrayState(TrayState state) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (trayState_ == state) return;
    trayState_ = state;
  }
  print(std::string("state: ") + stateName(state));
}

void ConsoleUserInterface::setToolTip(const std::string& text) {
  // Compares the cut text, so an unchanged tip prints nothing; a new tip resets lastPercent_ so
  // that its first progress line shows at once.
  const std::string cut = trayToolTipText(text);
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (cut == toolTip_) return;
    toolTip_ = cut;
    lastPercent_ = -1;
  }
  print(cut);
}

void ConsoleUserInterface::showProgress(int percent) {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (percent == lastPercent_) return;
    // For example, 41% arriving 200 ms after 40% is dropped, but 100% prints unless it repeats the
    // last value.
    if (percent != 100 && lastPercent_ >= 0 && now - lastProgressAt_ < kProgressInterval) return;
    lastPercent_ = percent;
    lastProgressAt_ = now;
    line = trayProgressText(toolTip_, percent);
  }
  print(line);
}

void ConsoleUserInterface::stopTray() { print("stopped"); }

std::string ConsoleUserInterface::toolTip() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return toolTip_;
}

}  // namespace vxa
