#pragma once
// Turns the signals that end a desktop session into engine requests. SIGTERM
// and SIGHUP (the session ends) set the sessionEnd request, which stops the
// engine with the reason "Windows shutting down"; SIGINT (Ctrl-C on the
// terminal) asks for a stop like the tray's "Stop". A second signal of the
// same kind ends the process at once.
//
// Construct it on the main thread before any other thread starts: it blocks
// these signals for every thread and waits for them on a thread of its own.

#include <pthread.h>

#include <functional>
#include <mutex>
#include <thread>

namespace vxa {

class SignalWatcher {
 public:
  SignalWatcher();
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Called (on the watcher's thread) when the session ends, after the
  // request is set: a user interface that may hold the engine in a modal
  // dialog closes it here.
  void setOnSessionEnd(std::function<void()> hook);

 private:
  void watch();
  std::mutex hookMutex_;
  std::function<void()> onSessionEnd_;  // guarded by hookMutex_
  std::thread thread_;
};

}  // namespace vxa
