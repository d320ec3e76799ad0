#include "localfs/file_event_sink.h"

#include "localfs/file_event_queue.h"
#include "localfs/status_text.h"

namespace vxa {

void FileEventSink::setHooks(FileEventSinkHooks hooks) {
  std::lock_guard<std::mutex> lock(hooksMutex_);
  hooks_ = std::move(hooks);
}

FileEventSinkHooks FileEventSink::hooks() const {
  std::lock_guard<std::mutex> lock(hooksMutex_);
  return hooks_;
}

void FileEventSink::log(const std::string& message, bool showError) const {
  const FileEventSinkHooks h = hooks();
  if (h.log) h.log(message, showError);
}

void FileEventSink::handle(FileEvent event) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = suppressed_.find(event.path);
    if (it != suppressed_.end()) {
      // The engine's own write: its not-ready events are swallowed while it
      // lasts, and the one event its completion causes ends the suppression.
      if (event.kind != FileEventKind::FileNotReady) suppressed_.erase(it);
      return;
    }
  }
  const FileEventSinkHooks h = hooks();
  if (h.log)
    h.log("Status*New file event for " + StatusText(event.path) + "|EventType*" + std::to_string(event.kind),
          false);
  queue_.mergeEvent(event);
  if (h.queued) h.queued();
}

}  // namespace vxa
