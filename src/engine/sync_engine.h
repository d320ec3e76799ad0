#pragma once
// The running engine. Start-up constructs it with the EngineSettings and runs
// its main loop on the calling thread; the loop returns only when the engine
// stops.
//
// The engine owns everything one running engine knows: its local state
// (event queue, suppressed and busy paths, change watcher), its sync
// journal, its activity log and its two site API clients. Nothing of it is
// process-wide, so two engines can run side by side in one process.
//
// The main loop prepares the local side: the home folder, the event queue,
// the sync journal, and the change watcher, whose baseline is what the
// journal and the queue account for, so that whatever changed while no
// engine was watching is queued before the first cycle. It starts the tray,
// creates the two clients and logs them in. Then it waits, in this priority,
// for the periodic tick, a sync request, a stop request or the end of the
// desktop session. Each tick or sync request runs one sync cycle: the server
// pass, then the queued local changes, several side by side, those that
// touch related items in queue order (QueueSender). A change that could
// not be sent stays queued for the next cycle, and the periodic timer keeps
// running after a failed cycle. Cycles never overlap: a request that arrives
// during a cycle starts exactly one more cycle after it, and a stop request
// takes effect after the cycle. With AutoSync on, no cycles run: every
// change is sent as soon as it is queued (and again after a short back-off
// when that failed), and the send client's session is kept alive every 50
// minutes.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_requests.h"
#include "engine/engine_settings.h"
#include "platform/event.h"

namespace vxa {

class ActivityLog;
class LocalState;
class PeriodicTimerThread;
class SyncJournal;
class SyncSession;
class UserInterface;

// Where one engine keeps what belongs to its user; empty values mean the
// current user's own places.
struct EnginePlaces {
  // The settings key file (empty: the user's settings).
  std::string settingsKeyFile;
  // The folder of the queue file and the sync journal (empty:
  // $XDG_STATE_HOME/nimbrel).
  std::string stateDir;
  // The requests this engine waits for (null: the process-wide ones).
  EngineRequests* requests = nullptr;
  // The time between periodic cycles instead of the one the "Synchronize"
  // setting gives (whose least is two minutes); for tests.
  std::optional<std::chrono::seconds> syncPeriod;
  // How many changes go up side by side instead of the engine's own number;
  // for tests that compare with one at a time.
  std::optional<std::size_t> sendWorkers;
};

class SyncEngine {
 public:
  SyncEngine(const EngineSettings& settings, UserInterface& ui, EnginePlaces places = {});
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // Runs until a stop request or the end of the session; returns 0 (1 when
  // the engine could not start).
  int runMainLoop();

  // The engine's parts, for tests that look inside a running engine.
  LocalState& local() { return *local_; }
  SyncJournal& journal() { return *journal_; }
  EngineRequests& requests() { return requests_; }

 private:
  bool initialise();
  // The folder of the user's queue file and sync journal.
  std::string stateDir() const;
  bool openJournal(bool homeWasMissing);
  void takeOverOldHome(const std::string& oldHome);
  void syncCycle();
  // Sends the queued events in order. False when some stay queued.
  bool sendQueuedEvents();
  // The rounds of sends themselves (a failed event is tried again in a
  // later round once others went).
  bool sendRounds();
  // AutoSync: logs in and sends the queue; what could not go is tried
  // again after a back-off.
  void sendNow();
  void scheduleRetry(bool allSent);
  void startPeriodicTimer();
  void keepSessionAlive();
  void goIdle();
  void shutdown(const std::string& reason);

  const EngineSettings settings_;
  UserInterface& ui_;
  const EnginePlaces places_;
  EngineRequests& requests_;
  std::unique_ptr<LocalState> local_;
  std::unique_ptr<SyncJournal> journal_;
  std::unique_ptr<ActivityLog> log_;
  std::unique_ptr<SyncSession> session_;
  Event tick_{Event::Reset::Auto};
  // Set when an event reached the queue (AutoSync sends at once).
  Event queued_{Event::Reset::Auto};
  std::chrono::seconds period_{0};
  std::vector<std::unique_ptr<PeriodicTimerThread>> timers_;
  std::optional<std::chrono::steady_clock::time_point> keepAliveDue_;
  // AutoSync: when to try again the changes that could not be sent.
  std::optional<std::chrono::steady_clock::time_point> retryDue_;
  std::chrono::seconds retryDelay_{0};
};

}  // namespace vxa
