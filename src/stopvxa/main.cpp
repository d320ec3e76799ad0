// stopvxa: holds the engine's single-instance lock for five minutes, so that
// no vxa engine can start meanwhile. An engine that already runs goes on. No
// output, exit code 0. --help and --version answer without taking the lock;
// any other option is refused with the usage (exit code 2); other arguments
// are ignored.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/instance_lock.h"

namespace {

const char kUsage[] =
    "usage: stopvxa\n"
    "       stopvxa --help | --version\n"
    "\n"
    "Keeps the Nimbrel Sync Engine (vxa) from starting for five minutes, for\n"
    "example while an installer replaces it. An engine that already runs goes\n"
    "on; stop it first with: vxa -stop\n"
    "\n"
    "  --help     print this text\n"
    "  --version  print the program's version\n"
    "\n"
    "Example: vxa -stop && stopvxa &\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("stopvxa %s\n", VXA_PROJECT_VERSION);
      return 0;
    }
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "stopvxa: unknown option %s\n\n%s", argv[i], kUsage);
      return 2;
    }
  }
  // A failure to take the lock is ignored: the program still waits and ends normally.
  auto lock = vxa::InstanceLock::holdShared();
  std::this_thread::sleep_for(std::chrono::milliseconds(300000));
  return 0;
}
