#pragma once
// The change watcher: one thread that waits for change notifications on every
// watched root, and after each burst (200 ms without a further notification)
// compares the touched roots with their snapshots, which hands the events
// found to the event sink on this thread. A burst rescans only the folders
// the notifications named (and folders that appeared, whole); the first
// comparison of each thread, a request to compare everything now (settle)
// and a burst whose notifications cannot tell scan every root whole. A
// request to compare what the notifications named (settle with kNamed) scans
// whole only when the last whole scan is older than an interval, which
// catches changes that send no notification (a write through a shared
// memory mapping). ScanIdleEvent is reset while a comparison runs, so that
// the engine can wait until none does.
//
// AddRoot, StartWatcher, StopWatcher and settle are called from the engine
// thread only. WatcherState and ScanIdleEvent may be read from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "localfs/folder_snapshot.h"
#include "localfs/snapshot_comparison.h"
#include "platform/event.h"

namespace vxa {

class BusyPaths;

class ChangeWatcher {
 public:
  static constexpr int32_t kRunning = 0;
  static constexpr int32_t kStopped = 1;
  // How settle() compares: every root scanned whole, or only what the
  // notifications named since the last comparison (whole all the same when
  // they cannot tell, or when the last whole scan is older than the whole
  // scan interval).
  enum class SettleScope { kWhole, kNamed };
  static constexpr std::chrono::minutes kDefaultWholeScanInterval{15};

  // sink receives every event found, on the watcher's thread; busy names the
  // files the engine is writing. Both outlive the watcher.
  ChangeWatcher(const BusyPaths& busy, EventSinkFunction sink);
  ~ChangeWatcher();  // stops a running thread
  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

  // pattern: folder + separator + "*". Scans the folder into a new snapshot,
  // stores it as the root's snapshot (replacing an existing one: the new scan
  // is the baseline), then, with restart, stops a running thread and starts a
  // new one. Returns true.
  bool AddRoot(const std::string& pattern, bool recursive, bool restart);
  // Watches baseline.root with baseline as what was last known of it (for
  // the engine: what the sync journal and the queue account for). The first
  // comparison runs at once, so every difference between the baseline and
  // the disk is reported as events; settle() waits for it. The thread is
  // (re)started.
  bool AddRoot(FolderSnapshot baseline);
  // Starts the thread unless no root is watched. The state is running when
  // this returns.
  void StartWatcher();
  // Asks the thread to stop and waits for its end. A burst in progress is
  // finished (its comparison runs) before the thread stops. True when no
  // thread runs afterwards.
  bool StopWatcher();
  // Compares every root with the disk now, without waiting for a quiet
  // period, and returns once that comparison has handed its events to the
  // sink: everything changed before the call is then queued. Without a
  // running thread the comparison runs on the caller's thread and scans
  // every root whole.
  void settle(SettleScope scope = SettleScope::kWhole);
  // The age of the last whole scan from which settle(kNamed) scans whole
  // again (0: always). Set before the watcher starts.
  void setWholeScanInterval(std::chrono::steady_clock::duration interval) { wholeScanInterval_ = interval; }

  // kRunning (0) while a thread runs, kStopped (1) otherwise.
  int32_t WatcherState() const { return state_.load(); }
  // Manual reset, signalled while no comparison runs.
  Event& ScanIdleEvent() { return scanIdle_; }

  // Comparisons run since the watcher was made (tests and benchmarks).
  uint64_t comparisonCount() const { return comparisons_.load(); }
  // The last warning about watching (e.g. the watch limit); empty if none.
  std::string warning() const;
  // Receives each warning (the engine logs it); without one warnings only
  // go to standard error.
  // Told before (true) and after (false) each comparison hands its events
  // to the sink, so that they can be written down together. Set before the
  // watcher starts.
  void setBurstHook(std::function<void(bool begins)> hook) { burst_ = std::move(hook); }
  void setWarningSink(std::function<void(const std::string&)> sink);
  // Limits the number of folder watches per root (0: only the system limit).
  // Takes effect at the next start.
  void setWatchLimit(std::size_t limit) { watchLimit_ = limit; }
  // The snapshots (the engine thread may read them while no thread runs).
  const WatchedRoots& roots() const { return roots_; }

 private:
  struct WatchedRoot;
  struct Thread;
  // Opens the notifications of every root (on the caller's thread).
  std::unique_ptr<Thread> prepare();
  void launch(std::unique_ptr<Thread> thread);
  void run(Thread* self);
  void compare(const std::vector<SnapshotRescan>& rescans);
  void report(const std::string& text);
  void reportLimit(WatchedRoot& root);

  const BusyPaths& busy_;
  EventSinkFunction sink_;
  WatchedRoots roots_;
  std::atomic<int32_t> state_{kStopped};
  std::atomic<uint64_t> comparisons_{0};
  Event scanIdle_{Event::Reset::Manual, true};
  std::unique_ptr<Thread> thread_;
  std::size_t watchLimit_ = 0;
  mutable std::mutex warningMutex_;
  std::string warning_;
  std::function<void(const std::string&)> warningSink_;
  std::function<void(bool)> burst_;
  std::chrono::steady_clock::duration wholeScanInterval_ = kDefaultWholeScanInterval;
  // settle(): requests counted up, and the highest request a comparison
  // that started after it has served; whether a request not yet served
  // asks for a whole scan.
  std::mutex settleMutex_;
  bool wholeRequested_ = false;
  std::condition_variable settled_;
  uint64_t settleRequested_ = 0;
  uint64_t settleServed_ = 0;
};

}  // namespace vxa
