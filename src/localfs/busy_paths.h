#pragma once
// File paths the engine is writing right now (downloads). The scanner records
// them as not ready so that a half-written file is never reported as new or
// changed. Each call takes the set's own lock; no other lock is taken under it.

#include <mutex>
#include <set>
#include <string>

namespace vxa {

class BusyPaths {
 public:
  // Inserts (busy) or erases (not busy) path.
  void SetBusy(const std::string& path, bool busy);
  bool IsBusy(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
};

}  // namespace vxa
