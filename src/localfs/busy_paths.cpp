/*
 * A mutex-guarded set of paths: marking a path busy twice keeps one copy, and a single unmark
 * clears it.
 */
#include "localfs/busy_paths.h"

namespace vxa {

void BusyPaths::SetBusy(const std::string& path, bool busy) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (busy)
    paths_.insert(path);
  else
    paths_.erase(path);
}

bool BusyPaths::IsBusy(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paths_.count(path) != 0;
}

}  // namespace vxa
