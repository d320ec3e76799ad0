#pragma once
// The running engine. Start-up constructs it with the EngineSettings and runs
// its main loop on the calling thread; the loop returns only when the engine
// stops.
//
// The main loop prepares the local side (home folder, event queue, change
// watcher), starts the tray, creates the two site API clients (the sync
// client for the server pass, the send client for local changes) and logs
// them in. Then it waits, in this priority, for the periodic tick, a sync
// request, a stop request or the end of the desktop session
// (engineRequests()). Each tick or sync request runs one sync cycle: the
// server pass, then the queued local changes in queue order. Cycles never
// overlap: a request that arrives during a cycle starts exactly one more
// cycle after it, and a stop request takes effect after the cycle. With
// AutoSync on, no cycles run; the change watcher sends each change as it is
// found, and the send client's session is kept alive every 50 minutes.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_settings.h"
#include "platform/event.h"

namespace vxa {

class PeriodicTimerThread;
class SyncSession;
class UserInterface;

class SyncEngine {
 public:
  SyncEngine(const EngineSettings& settings, UserInterface& ui);
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // Runs until a stop request or the end of the session; returns 0.
  int runMainLoop();

 private:
  void initialise();
  void syncCycle();
  // Sends the queued events in order; stops at a failed one the user keeps.
  void sendQueuedEvents();
  void startPeriodicTimer();
  void keepSessionAlive();
  void goIdle();
  void shutdown(const std::string& reason);

  const EngineSettings settings_;
  UserInterface& ui_;
  std::unique_ptr<SyncSession> session_;
  Event tick_{Event::Reset::Auto};
  std::chrono::seconds period_{0};
  std::vector<std::unique_ptr<PeriodicTimerThread>> timers_;
  std::optional<std::chrono::steady_clock::time_point> keepAliveDue_;
};

}  // namespace vxa
