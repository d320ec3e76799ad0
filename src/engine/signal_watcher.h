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

#include <thread>

namespace vxa {

class SignalWatcher {
 public:
  SignalWatcher();
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void watch();
  std::thread thread_;
};

}  // namespace vxa
