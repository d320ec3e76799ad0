#pragma once
// Paths whose next local event is swallowed: the engine's own writes. The
// downloader inserts (single paths, or a subtree through ListTree), the event
// sink looks up and erases, the server pass clears the set at its end. Every
// access holds queueLock():
//
//   std::lock_guard<std::recursive_mutex> lock(queueLock());
//   suppressedPaths().insert(path);

#include <set>
#include <string>

#include "localfs/queue_lock.h"

namespace vxa {

using SuppressedPaths = std::set<std::string>;

// The process-wide set (guarded by queueLock()).
SuppressedPaths& suppressedPaths();

}  // namespace vxa
