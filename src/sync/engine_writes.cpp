/*
 * Both functions add to LocalState's suppressed set while holding its recursive queue lock, so the
 * set never changes while the queue code holds that lock.
 */
#include "sync/engine_writes.h"

#include "localfs/folder_scanner.h"
#include "localfs/local_state.h"

namespace vxa {

void SuppressPath(LocalState& local, const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(local.queueLock());
  local.suppressed().insert(path);
}

void SuppressTree(LocalState& local, const std::string& folder, bool includeFolder) {
  std::lock_guard<std::recursive_mutex> lock(local.queueLock());
  ListTree(local.suppressed(), folder, includeFolder);
}

}  // namespace vxa
