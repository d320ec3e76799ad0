#pragma once
// The per-user single-instance lock shared by vxa and stopvxa, on a lock file
// in the user's runtime folder. "The lock exists" means some process holds a
// lock on that file; a file left behind by a dead process holds nothing.
//
// An engine takes the lock with one atomic, non-blocking test-and-take of an
// exclusive lock, then converts it to a shared lock in place (fcntl open-file
// description locks convert atomically). stopvxa holds a shared lock too, so
// an engine and several stopvxa can hold it together, and the lock exists
// until the last of them lets go; no engine can take it meanwhile.

#include <optional>
#include <string>

#include "unique_fd.h"

namespace vxa {

class InstanceLock {
 public:
  // runtimeDir()/Corvane_Synchronization_Engine_Mutex.lock
  static std::string defaultPath();

  // Becomes the engine: succeeds only when nobody holds the lock. When the
  // lock file cannot even be opened, *err (when given) says why; it stays
  // empty when somebody else holds the lock.
  static std::optional<InstanceLock> tryAcquireEngine(const std::string& path = defaultPath(),
                                                      std::string* err = nullptr);
  // Holds the lock alongside anybody else (stopvxa). Waits only while an
  // engine is between its test and its conversion. Nothing on failure.
  static std::optional<InstanceLock> holdShared(const std::string& path = defaultPath());
  // True when some process holds the lock (the test without the take).
  static bool isHeld(const std::string& path = defaultPath());

  InstanceLock(InstanceLock&&) = default;
  InstanceLock& operator=(InstanceLock&&) = default;
  // Releases the lock (closing the descriptor does).
  void release() { fd_.reset(); }

 private:
  explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace vxa
