/*
 * Gives one process-wide recursive lock and one suppressed-path set, each made on first use.
 */
#include "localfs/suppressed_paths.h"

namespace vxa {

std::recursive_mutex& queueLock() {
  static std::recursive_mutex lock;
  return lock;
}

SuppressedPaths& suppressedPaths() {
  static SuppressedPaths paths;
  return paths;
}

}  // namespace vxa
