/*
 * Reads a password from the controlling terminal with echo turned off. EchoOff saves the terminal
 * settings and installs, for each signal in kEndingSignals, a handler that restores them. The
 * globals carry the terminal and its saved settings to that handler. The destructor puts the
 * settings and the previous handlers back. readPasswordFromTerminal opens /dev/tty, writes the
 * prompt and reads up to a newline inside one EchoOff scope.
 */
#include "password_prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace vxa {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// The terminal and its settings while echo is off, for the signal handler.
int gTerminal = -1;
termios gSaved;

// After restoring the terminal it resets the signal to its default action and raises it again, so
// the process ends as that signal would normally end it.
extern "C" void restoreAndRaise(int sig) {
  ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Turns echo off for its lifetime; a signal that ends the program restores
// the terminal first.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    // When the descriptor is no terminal, nothing is installed and active_ stays false.
    if (::tcgetattr(fd, &saved_) != 0) return;
    gTerminal = fd;
    // The globals are filled before the handlers go in, so a signal arriving at once finds them
    // ready.
    gSaved = saved_;
    struct sigaction action {};
    action.sa_handler = restoreAndRaise;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &action, &previous_[i]);
    termios quiet = saved_;
    // Only the echo flags are cleared; line editing stays on, so the typed line reaches read()
    // only after Enter.
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    active_ = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (!active_) return;
    ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    gTerminal = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  struct sigaction previous_[std::size(kEndingSignals)] {};
  bool active_ = false;
};

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool readPasswordFromTerminal(const std::string& prompt, std::string* password, std::string* error) {
  // O_NOCTTY keeps /dev/tty from becoming a new controlling terminal, and O_CLOEXEC keeps it from
  // child processes.
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty) {
    *error = "no password: give it in the environment variable VXA_PASSWORD, type it on a terminal, "
             "or use --password (which shows in the process list)";
    return false;
  }
  std::string line;
  bool ended = false;
  {
    EchoOff quiet(tty.get());
    if (!quiet.active()) {
      *error = std::string("cannot turn off the echo of the terminal: ") + std::strerror(errno);
      return false;
    }
    writeAll(tty.get(), prompt);
    for (;;) {
      char c;
      // Reads one byte at a time and retries on EINTR. The loop ends at a newline, at end of input
      // or on an error.
      ssize_t n = ::read(tty.get(), &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (c == '\n') {
        ended = true;
        break;
      }
      line.push_back(c);
    }
  }
  writeAll(tty.get(), "\n");  // the Enter that echo did not show
  // Drops the carriage return of a terminal that sends CR LF for Enter.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // End of input with nothing typed fails. Enter on an empty line sets `ended` and gives an empty
  // password.
  if (!ended && line.empty()) {
    *error = "no password typed";
    return false;
  }
  *password = std::move(line);
  return true;
}

}  // namespace vxa
