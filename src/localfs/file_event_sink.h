#pragma once
// The event sink: the single entry for new local events. Drops the engine's
// own changes (SuppressedPaths), logs the event, merges it into the queue and
// keeps the queue file and "ChangeCount" current. With AutoSync on it sends
// the event at once instead.
//
// What the sink needs from the rest of the engine comes through hooks that
// the engine sets once, before the watcher starts. The defaults log nothing
// and queue every event, so the sink works without an engine.

#include <functional>
#include <string>

#include "localfs/file_event.h"

namespace vxa {

struct FileEventSinkHooks {
  // The activity log's LogActivity(message, showError); empty: no log.
  std::function<void(const std::string& message, bool showError)> log;
  // SendFileEvent(event), used instead of queueing when autoSync is on. Called
  // on the sink's thread with no lock held; its result is ignored.
  std::function<bool(const FileEvent&)> sendNow;
  // The "AutoSync" flag as the engine published it.
  bool autoSync = false;
};

void SetFileEventSinkHooks(FileEventSinkHooks hooks);
FileEventSinkHooks fileEventSinkHooks();

// The sink (the initial EventSink). Logs "Status*New file event for %s|EventType*%d".
void HandleFileEvent(FileEvent event);

// Writes message to the activity log through the hooks (nothing without one).
void LogLocalActivity(const std::string& message, bool showError);

}  // namespace vxa
