#include "localfs/file_event_sink.h"
#include "localfs/status_text.h"

#include <mutex>

#include "localfs/file_event_queue.h"
#include "localfs/suppressed_paths.h"

namespace vxa {
namespace {

std::mutex& hooksMutex() {
  static std::mutex m;
  return m;
}

FileEventSinkHooks& hooksSlot() {
  static FileEventSinkHooks hooks;
  return hooks;
}

}  // namespace

void SetFileEventSinkHooks(FileEventSinkHooks hooks) {
  std::lock_guard<std::mutex> lock(hooksMutex());
  hooksSlot() = std::move(hooks);
}

FileEventSinkHooks fileEventSinkHooks() {
  std::lock_guard<std::mutex> lock(hooksMutex());
  return hooksSlot();
}

void LogLocalActivity(const std::string& message, bool showError) {
  const FileEventSinkHooks hooks = fileEventSinkHooks();
  if (hooks.log) hooks.log(message, showError);
}

void HandleFileEvent(FileEvent event) {
  const FileEventSinkHooks hooks = fileEventSinkHooks();
  if (hooks.autoSync) {
    if (hooks.sendNow) hooks.sendNow(event);  // no lock held across the send
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(queueLock());
    auto it = suppressedPaths().find(event.path);
    if (it != suppressedPaths().end()) {
      // The engine's own write: its not-ready events are swallowed while it
      // lasts, and the one event its completion causes ends the suppression.
      if (event.kind != FileEventKind::FileNotReady) suppressedPaths().erase(it);
      return;
    }
  }
  if (hooks.log)
    hooks.log("Status*New file event for " + StatusText(event.path) + "|EventType*" + std::to_string(event.kind),
              false);
  fileEventQueue().mergeEvent(event);
}

}  // namespace vxa
