/*
 * Spawns programs with posix_spawnp in a fresh process group, with a cleared signal mask and
 * default dispositions for common signals. Then it either polls briefly for the exit or leaves
 * reaping to a detached thread. Both entry points share spawn and reapInBackground; a child that
 * the poll does not reap is handed to reapInBackground.
 */
#include "ui/hyperlink_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace vxa {
namespace {

// RAII for the spawn attributes.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    // If init fails, get returns nullptr and the child is spawned with the inherited mask and
    // dispositions.
    ok_ = posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return ok_ ? &attr_ : nullptr; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

int spawn(const std::vector<std::string>& argv, pid_t& pid) {
  // An empty program name is reported as ENOENT without spawning; the char* array borrows argv's
  // buffers, which stay valid until return.
  if (argv.empty() || argv[0].empty()) return ENOENT;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  SpawnAttributes attributes;
  // posix_spawnp returns an error number rather than setting errno, and callers keep it as the
  // start error.
  return posix_spawnp(&pid, args[0], nullptr, attributes.get(), args.data(), environ);
}

void reapInBackground(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      // waitpid is retried only when a signal interrupts it.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until this process ends.
  }
}

}  // namespace

ProcessStart startDetachedProcess(const std::vector<std::string>& argv) {
  pid_t pid = 0;
  const int err = spawn(argv, pid);
  if (err != 0) return {false, err};
  reapInBackground(pid);
  return {true, 0};
}

ProcessRun runProcessFor(const std::vector<std::string>& argv, std::chrono::milliseconds wait) {
  ProcessRun run;
  pid_t pid = 0;
  run.error = spawn(argv, pid);
  if (run.error != 0) return run;
  run.started = true;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    // WNOHANG polling every 10 ms lets the wait end at the deadline; a 3000 ms wait means about
    // 300 polls.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      run.exited = true;
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return run;
    }
    if (r < 0 && errno != EINTR) return run;  // not our child any more
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reapInBackground(pid);
  return run;
}

}  // namespace vxa
