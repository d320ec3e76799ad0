#pragma once
// The event sink: the single entry for new local events. Drops the engine's
// own changes (SuppressedPaths), logs the event, merges it into the queue and
// keeps the queue file and "ChangeCount" current. Every event is queued, also
// with AutoSync on: the engine then sends the queue as soon as the queued
// hook tells it something arrived, and a change that cannot be sent stays
// queued.
//
// Called on the change watcher's thread, and on the engine thread by the
// server pass. The hooks are set once, before the watcher starts.

#include <functional>
#include <mutex>
#include <string>

#include "localfs/file_event.h"
#include "localfs/suppressed_paths.h"

namespace vxa {

class FileEventQueue;

struct FileEventSinkHooks {
  // The activity log's LogActivity(message, showError); empty: no log.
  std::function<void(const std::string& message, bool showError)> log;
  // Called after an event reached the queue, with no lock held.
  std::function<void()> queued;
};

class FileEventSink {
 public:
  FileEventSink(std::recursive_mutex& queueLock, SuppressedPaths& suppressed, FileEventQueue& queue)
      : lock_(queueLock), suppressed_(suppressed), queue_(queue) {}

  void setHooks(FileEventSinkHooks hooks);

  // Logs "Status*New file event for %s|EventType*%d" and merges the event,
  // unless the engine's own change caused it.
  void handle(FileEvent event);

  // Writes message to the activity log through the hooks (nothing without one).
  void log(const std::string& message, bool showError) const;

 private:
  FileEventSinkHooks hooks() const;

  std::recursive_mutex& lock_;
  SuppressedPaths& suppressed_;
  FileEventQueue& queue_;
  mutable std::mutex hooksMutex_;
  FileEventSinkHooks hooks_;
};

}  // namespace vxa
