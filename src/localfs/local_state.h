#pragma once
// Everything one running engine knows about its local side: the queue of
// local changes with its file, the engine's own writes that the watcher must
// not report (suppressed and busy paths), the event sink and the change
// watcher with its scan-idle event. One object per engine, handed to the parts that
// need it, so that two engines can run side by side in one process.
//
// The queue lock guards the queue, its file, "ChangeCount" and the
// suppressed paths. It is recursive, so a caller that holds it may
// still call the queue's own operations, which take it for each use. Never
// hold it across a call to the server or a wait for the scan-idle event.

#include <mutex>

#include "localfs/busy_paths.h"
#include "localfs/change_watcher.h"
#include "localfs/file_event_queue.h"
#include "localfs/file_event_sink.h"
#include "localfs/suppressed_paths.h"

namespace vxa {

class LocalState {
 public:
  LocalState();
  ~LocalState();  // stops the watcher before anything it uses goes
  LocalState(const LocalState&) = delete;
  LocalState& operator=(const LocalState&) = delete;

  std::recursive_mutex& queueLock() { return lock_; }
  FileEventQueue& queue() { return queue_; }
  SuppressedPaths& suppressed() { return suppressed_; }
  BusyPaths& busy() { return busy_; }
  FileEventSink& sink() { return sink_; }
  ChangeWatcher& watcher() { return watcher_; }
  Event& scanIdleEvent() { return watcher_.ScanIdleEvent(); }

 private:
  // In construction order; the watcher comes last and goes first.
  std::recursive_mutex lock_;
  SuppressedPaths suppressed_;
  BusyPaths busy_;
  FileEventQueue queue_;
  FileEventSink sink_;
  ChangeWatcher watcher_;
};

}  // namespace vxa
