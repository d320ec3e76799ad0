#pragma once
// The queue lock: one process-wide lock that guards SuppressedPaths, the
// FileEventQueue, its file and the "ChangeCount" value. It is recursive, so a
// caller that holds it (the downloader filling SuppressedPaths) may still call
// the queue's own operations, which take it for each use. Never hold it across
// a send to the server or a wait for ScanIdleEvent.

#include <mutex>

namespace vxa {

std::recursive_mutex& queueLock();

}  // namespace vxa
