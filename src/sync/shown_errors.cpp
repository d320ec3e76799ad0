/*
 * A mutex-guarded set: insertion succeeds once per text until newCycle() clears it.
 */
#include "sync/shown_errors.h"

namespace vxa {

bool ShownErrors::firstThisCycle(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_.insert(text).second;
}

void ShownErrors::newCycle() {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.clear();
}

}  // namespace vxa
