/*
 * Turns SIGTERM and SIGHUP into the sessionEnd request plus the registered hook, and SIGINT into
 * the stop request, by blocking these signals and taking them synchronously on a thread of its
 * own; the destructor ends that thread with SIGUSR2.
 */
#include "engine/signal_watcher.h"

#include <csignal>
#include <cstdlib>

#include "engine/engine_requests.h"

namespace vxa {
namespace {

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR2);  // tells the watcher thread to end
  return set;
}

}  // namespace

SignalWatcher::SignalWatcher() {
  sigset_t set = watchedSignals();
  // The signals are blocked before the thread starts, so the thread inherits the mask and sigwait
  // receives them instead of their default action ending the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this] { watch(); });
}

SignalWatcher::~SignalWatcher() {
  pthread_kill(thread_.native_handle(), SIGUSR2);
  thread_.join();
}

void SignalWatcher::setOnSessionEnd(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(hookMutex_);
  onSessionEnd_ = std::move(hook);
}

void SignalWatcher::watch() {
  sigset_t set = watchedSignals();
  bool sessionEnding = false, stopping = false;
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    switch (sig) {
      case SIGUSR2:
        return;
      case SIGTERM:
      case SIGHUP:
        // A second SIGTERM, for example, exits at once with 128 + 15 = 143.
        if (sessionEnding) std::_Exit(128 + sig);  // asked twice: do not wait for the engine
        sessionEnding = true;
        engineRequests().sessionEnd.set();
        {
          std::lock_guard<std::mutex> lock(hookMutex_);
          if (onSessionEnd_) onSessionEnd_();
        }
        break;
      case SIGINT:
        if (stopping) std::_Exit(128 + sig);
        stopping = true;
        engineRequests().stop.set();
        break;
    }
  }
}

}  // namespace vxa
