/*
 * Spawns the program with posix_spawn. The file actions close inherited descriptors where glibc
 * offers that call. The attributes clear the signal mask and reset a list of signals to their
 * default action. The call returns without waiting for the child.
 */
#include "update/program_starter.h"

#include <signal.h>
#include <spawn.h>

#include <cstring>

extern char** environ;

namespace vxa {
namespace {

// Owners of the spawn attribute objects.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

}  // namespace

bool startProgram(const std::string& path, std::string& err) {
  SpawnActions files;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // No handle of this process reaches the new one (a socket, or the lock
  // file it would otherwise keep locked).
  posix_spawn_file_actions_addclosefrom_np(&files.actions, 3);
#endif

  SpawnAttributes attributes;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // The default action is restored even for a signal this process ignores; exec alone would leave
  // an ignored signal ignored.
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaddset(&defaults, signal);
  }
  posix_spawnattr_setsigmask(&attributes.attributes, &none);
  posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
  posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = path;
  // argv takes non-const char*, hence the copy; argv[0] is the path and no further arguments
  // follow.
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &files.actions, &attributes.attributes, argv, environ);
  if (rc != 0) {
    // posix_spawn returns its error number instead of setting errno.
    err = "cannot start " + path + ": " + std::strerror(rc);
    return false;
  }
  return true;
}

}  // namespace vxa
