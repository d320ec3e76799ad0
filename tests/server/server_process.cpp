/*
 * Runs the server program as a child process through posix_spawn, with its stdout and stderr sent
 * into pipes. runServerCommand runs one command to the end and returns both streams and the exit
 * code. ServerProcess keeps a serve child running, reads its stdout until the first line gives the
 * port, and later ends it with SIGTERM or SIGKILL. Both paths reap the child with a waitpid poll
 * that has a deadline, so a hung server fails a test instead of blocking it.
 */
#include "server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// POSIX requires the program to declare this itself; posix_spawn passes it on so the child gets
// the test's environment.
extern char** environ;

namespace vxa::test {

namespace {

pid_t spawnServer(const std::vector<std::string>& args, int outFd, int errFd) {
  // posix_spawn also uses argv[0] as the file to run and does not search PATH, so this has to be a
  // path.
  std::vector<std::string> all = {VXA_SERVER_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into all, which must outlive the spawn call; argv needs non-const char*,
  // which data() gives.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe ends were made with O_CLOEXEC, so the originals close at exec while these dup2 copies
  // on 1 and 2 stay open.
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  pid_t pid = -1;
  // posix_spawn reports failure through its return value, not errno; pid is reset to -1 so callers
  // can test pid > 0.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for pid at most timeoutMs; its exit code, or -1.
int waitFor(pid_t pid, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A child killed by a signal maps to 128 plus the signal number, e.g. SIGKILL (9) gives 137.
    // Every reaped result is then non-negative, so -1 means only a timeout or a waitpid error.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 || std::chrono::steady_clock::now() > deadline) return -1;
    // Polling every 5 ms, instead of a blocking waitpid, is what lets the wait give up at the
    // deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void drain(int fd, std::string& out) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file comes only once every write end is closed; a read error also ends the loop,
    // keeping what was read.
    if (n <= 0) return;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

CommandResult runServerCommand(const std::vector<std::string>& args) {
  CommandResult result;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
  // The parent closes its write ends right after the spawn; if it kept them, drain would never see
  // end of file.
  pid_t pid = spawnServer(args, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  if (pid > 0) {
    // stderr is drained on its own thread: reading one pipe after the other could block the child
    // once the unread pipe's buffer is full.
    std::thread errReader([&] { drain(err[0], result.err); });
    drain(out[0], result.out);
    errReader.join();
    // Both pipes are at end of file here, so the child has closed its output; the 60 s bound only
    // covers a child that stays alive after that.
    result.exitCode = waitFor(pid, 60000);
  }
  ::close(out[0]);
  ::close(err[0]);
  return result;
}

ServerProcess::~ServerProcess() {
  // Stopping in the destructor means a failed assertion does not leave a server running after its
  // test.
  if (pid_ > 0) stop();
}

bool ServerProcess::start(const std::string& dataDir, const std::vector<std::string>& extra) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  // stderr goes to /dev/null, so output nobody reads cannot fill a pipe and block the server.
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Port 0 lets the kernel pick a free port; the server's first stdout line reports it.
  std::vector<std::string> args = {"serve", "--data", dataDir, "--listen", "127.0.0.1:0"};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = spawnServer(args, out[1], devnull);
  ::close(out[1]);
  ::close(devnull);
  stdoutFd_ = out[0];
  if (pid_ <= 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reading one byte at a time consumes nothing past the newline. The 100 ms poll lets the loop
  // check the 20 s deadline even when the server is silent. A read returning 0 (the server exited)
  // ends the wait early.
  while (firstLine_.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{stdoutFd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (::read(stdoutFd_, &c, 1) != 1) break;
    firstLine_ += c;
  }
  const std::string prefix = "listening on 127.0.0.1:";
  // A missing or wrong line, including an empty one after a timeout, fails here; firstLine() shows
  // what arrived.
  if (firstLine_.compare(0, prefix.size(), prefix) != 0) return false;
  port_ = std::atoi(firstLine_.c_str() + prefix.size());
  return port_ > 0;
}

void ServerProcess::kill9() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // The result is ignored; the wait lets the test continue only once the process is gone, or after
  // 20 s.
  waitFor(pid_, 20000);
  pid_ = -1;
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  stdoutFd_ = -1;
}

int ServerProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int code = waitFor(pid_, 20000);
  // A server still running 20 s after SIGTERM is killed, and stop still returns -1.
  if (code < 0) kill9();
  pid_ = -1;
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  stdoutFd_ = -1;
  return code;
}

}  // namespace vxa::test
