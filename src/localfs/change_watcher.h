#pragma once
// The change watcher: one thread that waits for change notifications on every
// watched root, and after each burst (200 ms without a further notification)
// compares the touched roots with their snapshots, which hands the events
// found to the event sink on this thread. ScanIdleEvent is reset while a
// comparison runs, so that the engine can wait until none does.
//
// AddRoot, StartWatcher and StopWatcher are called from the engine thread
// only. WatcherState and ScanIdleEvent may be read from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event.h"

namespace vxa {

class ChangeWatcher {
 public:
  static constexpr int32_t kRunning = 0;
  static constexpr int32_t kStopped = 1;

  ChangeWatcher();
  ~ChangeWatcher();  // stops a running thread
  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

  // pattern: folder + separator + "*". Scans the folder into a new snapshot,
  // stores it in watchedRoots() (replacing an existing one: the new scan is
  // the baseline), then, with restart, stops a running thread and starts a
  // new one. Returns true.
  bool AddRoot(const std::string& pattern, bool recursive, bool restart);
  // Starts the thread unless watchedRoots() is empty. The state is running
  // when this returns.
  void StartWatcher();
  // Asks the thread to stop and waits for its end. A burst in progress is
  // finished (its comparison runs) before the thread stops. True when no
  // thread runs afterwards.
  bool StopWatcher();

  // kRunning (0) while a thread runs, kStopped (1) otherwise.
  int32_t WatcherState() const { return state_.load(); }
  // Manual reset, signalled while no comparison runs.
  Event& ScanIdleEvent() { return scanIdle_; }

  // Comparisons run since the process started (tests and benchmarks).
  uint64_t comparisonCount() const { return comparisons_.load(); }
  // The last warning about watching (e.g. the watch limit); empty if none.
  std::string warning() const;
  // Limits the number of folder watches per root (0: only the system limit).
  // Takes effect at the next start.
  void setWatchLimit(std::size_t limit) { watchLimit_ = limit; }

 private:
  struct WatchedRoot;
  struct Thread;
  // Opens the notifications of every root (on the caller's thread).
  std::unique_ptr<Thread> prepare();
  void launch(std::unique_ptr<Thread> thread);
  void run(Thread* self);
  void report(const std::string& text);
  void reportLimit(WatchedRoot& root);

  std::atomic<int32_t> state_{kStopped};
  std::atomic<uint64_t> comparisons_{0};
  Event scanIdle_{Event::Reset::Manual, true};
  std::unique_ptr<Thread> thread_;
  std::size_t watchLimit_ = 0;
  mutable std::mutex warningMutex_;
  std::string warning_;
};

// The process-wide watcher.
ChangeWatcher& changeWatcher();
// Shorthand for changeWatcher().ScanIdleEvent().
Event& scanIdleEvent();

}  // namespace vxa
