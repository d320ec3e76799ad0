#include "localfs/change_watcher.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "localfs/busy_paths.h"
#include "localfs/folder_scanner.h"
#include "platform/paths.h"
#include "platform/pollable_event.h"
#include "platform/subtree_change_notification.h"

namespace vxa {
namespace {

constexpr std::chrono::milliseconds kQuietPeriod{200};

void raiseOwnPriority() {
  const pid_t tid = ::gettid();
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno == 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice - 1);  // may be refused
}

}  // namespace

// One watched root as the thread sees it.
struct ChangeWatcher::WatchedRoot {
  std::unique_ptr<SubtreeChangeNotification> notification;
  FolderSnapshot* snapshot = nullptr;
  bool warned = false;
  // The first comparison of a thread scans the whole root: changes made
  // while no notification was open are found by it.
  bool compared = false;
  std::set<std::string> notReadyFolders;
};

struct ChangeWatcher::Thread {
  PollableEvent stop;
  PollableEvent compareNow;
  std::vector<WatchedRoot> roots;  // opened before the thread starts
  std::thread thread;
};

ChangeWatcher::ChangeWatcher(const BusyPaths& busy, EventSinkFunction sink)
    : busy_(busy), sink_(std::move(sink)) {}

ChangeWatcher::~ChangeWatcher() { StopWatcher(); }

bool ChangeWatcher::AddRoot(const std::string& pattern, bool recursive, bool restart) {
  const auto cut = pattern.rfind(kPathSeparator);
  const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut);
  // A running thread holds pointers to the snapshots and may be comparing
  // right now, so it is stopped before the snapshot is replaced.
  const bool wasRunning = thread_ != nullptr;
  if (wasRunning) StopWatcher();
  FolderSnapshot& stored = roots_[folder];
  // The notifications are opened before the scan, so that a change made
  // after the scan is never missed.
  std::unique_ptr<Thread> prepared;
  if (restart || wasRunning) prepared = prepare();
  FolderSnapshot snapshot;
  ScanFolder(pattern, recursive, snapshot, nullptr, &busy_);
  stored = std::move(snapshot);
  if (prepared) {
    // This root's notification was open before its scan: its changes since
    // are all named. The other roots went unwatched while the thread was
    // stopped and are scanned whole first.
    for (auto& root : prepared->roots)
      if (root.snapshot == &stored) root.compared = true;
    launch(std::move(prepared));
  }
  return true;
}

bool ChangeWatcher::AddRoot(FolderSnapshot baseline) {
  if (thread_) StopWatcher();
  const std::string root = baseline.root;
  roots_[root] = std::move(baseline);
  std::unique_ptr<Thread> prepared = prepare();
  if (!prepared) return false;
  // The first comparison runs as soon as the thread starts: whatever changed
  // since the baseline was true, before or after the notifications opened,
  // is found by it.
  prepared->compareNow.set();
  launch(std::move(prepared));
  return true;
}

std::unique_ptr<ChangeWatcher::Thread> ChangeWatcher::prepare() {
  auto t = std::make_unique<Thread>();
  if (!t->stop.valid() || !t->compareNow.valid()) return nullptr;
  // A root whose notification cannot be opened is left out of the wait list.
  for (auto& [path, snapshot] : roots_) {
    WatchedRoot root;
    root.notification = std::make_unique<SubtreeChangeNotification>();
    root.notification->setWatchLimit(watchLimit_);
    root.snapshot = &snapshot;
    std::string err;
    if (!root.notification->open(path, &err)) {
      report(err);
      continue;
    }
    reportLimit(root);
    t->roots.push_back(std::move(root));
  }
  return t;
}

void ChangeWatcher::launch(std::unique_ptr<Thread> t) {
  state_ = kRunning;  // before the thread exists, so that no caller sees the old state
  Thread* self = t.get();
  t->thread = std::thread([this, self] { run(self); });
  thread_ = std::move(t);
}

void ChangeWatcher::StartWatcher() {
  if (roots_.empty() || thread_) return;
  if (auto t = prepare()) launch(std::move(t));
}

void ChangeWatcher::setWarningSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(warningMutex_);
  warningSink_ = std::move(sink);
}

void ChangeWatcher::report(const std::string& text) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(warningMutex_);
    warning_ = text;
    sink = warningSink_;
  }
  std::fprintf(stderr, "vxa: %s\n", text.c_str());
  if (sink) sink(text);
}

void ChangeWatcher::reportLimit(WatchedRoot& root) {
  if (root.warned || !root.notification->watchLimitReached()) return;
  root.warned = true;
  report(root.notification->warning());
}

bool ChangeWatcher::StopWatcher() {
  if (!thread_) return true;
  if (!thread_->stop.set()) return false;
  if (thread_->thread.joinable()) thread_->thread.join();
  thread_.reset();
  // Nobody waits for a comparison that will not come.
  std::lock_guard<std::mutex> lock(settleMutex_);
  settleServed_ = settleRequested_;
  settled_.notify_all();
  return true;
}

void ChangeWatcher::settle(SettleScope scope) {
  if (!thread_) {
    std::vector<SnapshotRescan> all;
    for (auto& [root, snapshot] : roots_) all.push_back(SnapshotRescan{&snapshot, nullptr, nullptr});
    if (!all.empty()) compare(all);
    return;
  }
  std::unique_lock<std::mutex> lock(settleMutex_);
  const uint64_t ticket = ++settleRequested_;
  if (scope == SettleScope::kWhole) wholeRequested_ = true;
  thread_->compareNow.set();
  settled_.wait(lock, [&] { return settleServed_ >= ticket; });
}

std::string ChangeWatcher::warning() const {
  std::lock_guard<std::mutex> lock(warningMutex_);
  return warning_;
}

void ChangeWatcher::compare(const std::vector<SnapshotRescan>& rescans) {
  if (burst_) burst_(true);
  CompareSnapshotRescans(rescans, sink_, &busy_);
  if (burst_) burst_(false);
  ++comparisons_;
}

void ChangeWatcher::run(Thread* self) {
  raiseOwnPriority();
  std::vector<WatchedRoot>& roots = self->roots;
  // The stop request first, then the request to compare at once, then the
  // notifications.
  std::vector<int> waitList{self->stop.fd(), self->compareNow.fd()};
  for (const auto& root : roots) waitList.push_back(root.notification->fd());
  constexpr int kStop = 0, kCompareNow = 1, kFirstRoot = 2;

  // Every root touched since the thread started is compared at each burst.
  std::map<std::string, FolderSnapshot*> touched;
  std::map<std::string, WatchedRoot*> watchedByPath;
  for (auto& root : roots) watchedByPath.emplace(root.snapshot->root, &root);
  // The first comparison of every root is a whole scan, so the thread's
  // start bounds the age of the last one from below.
  auto lastWholeScan = std::chrono::steady_clock::now();
  // Takes the pending requests to compare now: sets their count, marks
  // every root touched with its notifications read up to now, and returns
  // whether this comparison must scan every root whole.
  const auto takeRequests = [&](uint64_t& served) {
    self->compareNow.consume();
    bool whole = false;
    {
      std::lock_guard<std::mutex> lock(settleMutex_);
      served = settleRequested_;
      whole = wholeRequested_ || std::chrono::steady_clock::now() - lastWholeScan >= wholeScanInterval_;
      wholeRequested_ = false;
    }
    for (auto& root : roots) {
      root.notification->drain();
      touched.emplace(root.snapshot->root, root.snapshot);
    }
    for (auto& [path, snapshot] : roots_) touched.emplace(path, &snapshot);
    return whole;
  };
  bool stopping = false;
  while (!stopping) {
    int fired = waitForReadable(waitList);
    if (fired == kStop) break;
    if (fired < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a failing wait must not spin
      continue;
    }
    scanIdle_.reset();
    uint64_t served = 0;
    bool full = false;  // every root is scanned whole
    if (fired == kCompareNow) {
      // Everything is compared now; notifications that came before this
      // point are read and either named or covered by a whole scan. The
      // request is consumed before the count is read: a request counted
      // later signals again.
      full = takeRequests(served);
    } else {
      std::this_thread::yield();
      while (fired >= kFirstRoot) {
        WatchedRoot& root = roots[static_cast<size_t>(fired - kFirstRoot)];
        touched.emplace(root.snapshot->root, root.snapshot);
        root.notification->drain();
        reportLimit(root);
        fired = waitForReadable(waitList, kQuietPeriod);
      }
      // A stop during the burst ends it; the burst is still compared, so
      // that no change already seen is lost, and then the thread ends. A
      // request to compare now is served by this comparison too.
      if (fired == kStop) stopping = true;
      if (fired == kCompareNow) {
        full = takeRequests(served);
      }
    }
    // A root without a notification of its own is always scanned whole;
    // the others rescan what their notifications name.
    std::vector<ChangedFolders> changes(touched.size());
    std::vector<SnapshotRescan> rescans;
    size_t i = 0;
    for (auto& [path, snapshot] : touched) {
      SnapshotRescan rescan{snapshot, nullptr, nullptr};
      if (auto it = watchedByPath.find(path); it != watchedByPath.end()) {
        WatchedRoot& root = *it->second;
        changes[i] = root.notification->takeChanges();
        if (!full && root.compared) rescan.changed = &changes[i];
        rescan.notReadyFolders = &root.notReadyFolders;
        root.compared = true;
      }
      rescans.push_back(rescan);
      ++i;
    }
    if (full) lastWholeScan = std::chrono::steady_clock::now();
    compare(rescans);
    if (served > 0) {
      std::lock_guard<std::mutex> lock(settleMutex_);
      settleServed_ = std::max(settleServed_, served);
      settled_.notify_all();
    }
    // Changes made during the comparison stay recorded in the notifications
    // and fire the next wait at once.
    scanIdle_.set();
  }
  roots.clear();
  state_ = kStopped;
}

}  // namespace vxa
