/*
 * Builds the instance lock on fcntl open-file-description locks that cover the whole lock file.
 * Each lock lives as long as the descriptor its InstanceLock owns. These locks belong to an open
 * file description, so a lock file opened separately conflicts with them even inside the same
 * process.
 */
#include "instance_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "paths.h"

namespace vxa {
namespace {

UniqueFd openLockFile(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

// Retries after a signal. Any other failure returns false with errno set, including a conflicting
// lock in non-blocking mode.
bool setLock(int fd, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::string InstanceLock::defaultPath() {
  return joinPath(runtimeDir(), "Corvane_Synchronization_Engine_Mutex.lock");
}

std::optional<InstanceLock> InstanceLock::tryAcquireEngine(const std::string& path, std::string* err) {
  UniqueFd fd = openLockFile(path);
  if (!fd) {
    if (err) *err = "The lock file " + path + " cannot be opened: " + std::strerror(errno) + ".";
    return std::nullopt;
  }
  // Any lock held elsewhere, shared or exclusive, makes this fail, and err is left untouched then.
  if (!setLock(fd.get(), F_WRLCK, false)) return std::nullopt;
  // Convert to shared in place: atomic for open-file description locks, so no
  // other engine can slip in, and stopvxa can now hold the lock beside us.
  if (!setLock(fd.get(), F_RDLCK, false)) return std::nullopt;
  return InstanceLock(std::move(fd));
}

std::optional<InstanceLock> InstanceLock::holdShared(const std::string& path) {
  UniqueFd fd = openLockFile(path);
  if (!fd || !setLock(fd.get(), F_RDLCK, true)) return std::nullopt;
  return InstanceLock(std::move(fd));
}

bool InstanceLock::isHeld(const std::string& path) {
  UniqueFd fd = openLockFile(path);
  if (!fd) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // Asks whether an exclusive lock could be placed. A conflicting lock changes l_type to its own
  // type; with no conflict, l_type comes back as F_UNLCK.
  if (::fcntl(fd.get(), F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace vxa
