#include "localfs/change_watcher.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <vector>

#include "localfs/busy_paths.h"
#include "localfs/fid_map.h"
#include "localfs/file_event_queue.h"
#include "localfs/file_event_sink.h"
#include "localfs/folder_scanner.h"
#include "localfs/folder_snapshot.h"
#include "localfs/snapshot_comparison.h"
#include "localfs/suppressed_paths.h"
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
};

struct ChangeWatcher::Thread {
  PollableEvent stop;
  std::vector<WatchedRoot> roots;  // opened before the thread starts
  std::thread thread;
};

ChangeWatcher::ChangeWatcher() = default;

ChangeWatcher::~ChangeWatcher() { StopWatcher(); }

bool ChangeWatcher::AddRoot(const std::string& pattern, bool recursive, bool restart) {
  const auto cut = pattern.rfind(kPathSeparator);
  const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut);
  // A running thread holds pointers into watchedRoots() and may be comparing
  // right now, so it is stopped before the snapshot is replaced.
  const bool wasRunning = thread_ != nullptr;
  if (wasRunning) StopWatcher();
  FolderSnapshot& stored = watchedRoots()[folder];
  // The notifications are opened before the scan, so that a change made
  // after the scan is never missed.
  std::unique_ptr<Thread> prepared;
  if (restart || wasRunning) prepared = prepare();
  FolderSnapshot snapshot;
  ScanFolder(pattern, recursive, snapshot);
  stored = std::move(snapshot);
  if (prepared) launch(std::move(prepared));
  return true;
}

std::unique_ptr<ChangeWatcher::Thread> ChangeWatcher::prepare() {
  auto t = std::make_unique<Thread>();
  if (!t->stop.valid()) return nullptr;
  // A root whose notification cannot be opened is left out of the wait list.
  for (auto& [path, snapshot] : watchedRoots()) {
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
  if (watchedRoots().empty() || thread_) return;
  if (auto t = prepare()) launch(std::move(t));
}

void ChangeWatcher::report(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(warningMutex_);
    warning_ = text;
  }
  std::fprintf(stderr, "vxa: %s\n", text.c_str());
  LogLocalActivity("Status*Not every folder can be watched for changes|Reason*" + text, true);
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
  return true;
}

std::string ChangeWatcher::warning() const {
  std::lock_guard<std::mutex> lock(warningMutex_);
  return warning_;
}

void ChangeWatcher::run(Thread* self) {
  raiseOwnPriority();
  std::vector<WatchedRoot>& roots = self->roots;
  std::vector<int> waitList{self->stop.fd()};
  for (const auto& root : roots) waitList.push_back(root.notification->fd());

  // Every root touched since the thread started is compared at each burst.
  std::map<std::string, FolderSnapshot*> touched;
  bool stopping = false;
  while (!stopping) {
    int fired = waitForReadable(waitList);
    if (fired == 0) break;
    if (fired < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a failing wait must not spin
      continue;
    }
    scanIdle_.reset();
    std::this_thread::yield();
    while (fired > 0) {
      WatchedRoot& root = roots[static_cast<size_t>(fired - 1)];
      touched.emplace(root.snapshot->root, root.snapshot);
      root.notification->drain();
      reportLimit(root);
      fired = waitForReadable(waitList, kQuietPeriod);
      // A stop during the burst ends it; the burst is still compared, so
      // that no change already seen is lost, and then the thread ends.
      if (fired == 0) stopping = true;
    }
    std::vector<FolderSnapshot*> compared;
    for (auto& [root, snapshot] : touched) compared.push_back(snapshot);
    CompareSnapshots(compared);
    ++comparisons_;
    // Changes made during the comparison stay recorded in the notifications
    // and fire the next wait at once.
    scanIdle_.set();
  }
  roots.clear();
  state_ = kStopped;
}

ChangeWatcher& changeWatcher() {
  // Everything the thread uses is created first, so that it is destroyed
  // after the watcher, whose destructor stops the thread at exit.
  watchedRoots();
  localTree();
  busyPaths();
  queueLock();
  suppressedPaths();
  fileEventQueue();
  fileEventSinkHooks();
  static ChangeWatcher watcher;
  return watcher;
}

Event& scanIdleEvent() { return changeWatcher().ScanIdleEvent(); }

}  // namespace vxa
