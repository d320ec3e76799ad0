/*
 * Implements the atomic write, the append and the whole-file read on POSIX calls, each descriptor
 * owned by UniqueFd so it is closed on every return. Writes and reads retry after EINTR, and
 * failures fill err from errno with a short verb and the path.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "paths.h"
#include "unique_fd.h"

namespace vxa {
namespace {

// Reads errno, so it must run before any other call that may change it.
void setErr(std::string* err, const std::string& what, const std::string& path) {
  if (err) *err = what + " " + path + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than asked; the loop goes on from where it stopped.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void syncFolderOf(const std::string& path) {
  const std::string parent = parentPath(path);
  // An empty parent is taken as the current folder.
  UniqueFd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                         std::string* err) {
  // The pid and a random number make the temporary name unlikely to clash; O_EXCL makes a clash
  // fail rather than reuse an existing file.
  std::random_device rd;
  std::string tmp = path;
  tmp += ".tmp-";
  tmp += std::to_string(::getpid());
  tmp += '-';
  tmp += std::to_string(rd());
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) {
    setErr(err, "cannot create", tmp);
    return false;
  }
  ::fchmod(fd.get(), mode);  // the umask must not widen or narrow the mode
  if (!writeAll(fd.get(), data) || ::fsync(fd.get()) != 0) {
    setErr(err, "cannot write", tmp);
    ::unlink(tmp.c_str());
    return false;
  }
  fd.reset();
  // rename replaces path in one step; on failure the temporary file is removed and path stays as
  // it was.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    setErr(err, "cannot replace", path);
    ::unlink(tmp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable.
  syncFolderOf(path);
  return true;
}

bool appendToFile(const std::string& path, std::string_view data, mode_t mode, bool durable,
                  std::string* err) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode));
  if (!fd) {
    setErr(err, "cannot open", path);
    return false;
  }
  // Without durable, true may come back while the data is still only in the page cache.
  if (!writeAll(fd.get(), data) || (durable && ::fsync(fd.get()) != 0)) {
    setErr(err, "cannot append to", path);
    return false;
  }
  return true;
}

bool readWholeFile(const std::string& path, std::string& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  // out changes only on success; a failed read leaves it as it was.
  out.swap(data);
  return true;
}

}  // namespace vxa
