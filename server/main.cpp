// vxa-server: the site API service and its administrative commands.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include <iostream>
#include <string>
#include <vector>

#include "server/admin_command_line.h"

int main(int argc, char** argv) {
  // The data folder holds password hashes and the private key: everything
  // this program creates is for its owner only.
  ::umask(077);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--version") {
    std::cout << "vxa-server " << VXA_PROJECT_VERSION << "\n";
    return 0;
  }
  // serve takes SIGINT and SIGTERM with sigwait on the main thread; blocking
  // them first keeps every thread started later from receiving them. The
  // other commands keep the default handling.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  if (!args.empty() && args[0] == "serve") {
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Every connection is a descriptor: serve may use as many as allowed.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
      files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
  }

  vxa::AdminCommandLine commandLine(std::cout, std::cerr);
  return commandLine.run(args, [&stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
  });
}
