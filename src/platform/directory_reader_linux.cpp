#include "platform/directory_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/file_attributes.h"
#include "platform/unique_fd.h"

namespace vxa {

DirectoryReader::DirectoryReader(const std::string& folder, bool checkReadable)
    : folder_(folder), checkReadable_(checkReadable) {
  dir_ = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir_) error_ = errno ? errno : EIO;
}

DirectoryReader::~DirectoryReader() {
  if (dir_) ::closedir(dir_);
}

bool DirectoryReader::next(DirectoryEntry& entry) {
  if (!dir_ || error_) return false;
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(dir_);
    if (!d) {
      if (errno) error_ = errno;
      return false;
    }
    const char* name = d->d_name;
    const bool dotEntry = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    struct stat st;
    UniqueFd fd;
    bool examined = false;
    if (checkReadable_ && d->d_type == DT_REG) {
      // Open first and examine what was opened: links are not followed and
      // a FIFO put in the file's place does not block.
      fd.reset(::openat(::dirfd(dir_), name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
      examined = fd && ::fstat(fd.get(), &st) == 0;
    }
    if (!examined && ::fstatat(::dirfd(dir_), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
    entry.name = name;
    entry.size = static_cast<uint64_t>(st.st_size);
    entry.lastWriteTime = fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    entry.identity = identityFromStat(st);
    entry.readable = examined && S_ISREG(st.st_mode);
    if (dotEntry) {
      entry.attributes = kFileAttributeDirectory;
    } else {
      std::string path = folder_;
      if (path.empty() || path.back() != '/') path += '/';
      path += name;
      entry.attributes = attributesFromStat(st, fd.get(), path);
    }
    return true;
  }
}

}  // namespace vxa
