#include "platform/directory_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_attributes.h"
#include "platform/listed_entry_type.h"
#include "platform/unique_fd.h"

namespace vxa {
namespace {

// The kernel lets a file's owner open it for reading by the owner's read
// bit alone: an access list never narrows the owner's own entry.
bool OwnerMayRead(const struct stat& st, uid_t user) { return st.st_uid == user && (st.st_mode & S_IRUSR) != 0; }

}  // namespace

DirectoryReader::DirectoryReader(const std::string& folder, bool checkReadable, KnownReadable known)
    : folder_(folder), checkReadable_(checkReadable), known_(std::move(known)), user_(::geteuid()) {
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
    entry.name = name;
    entry.readable = false;
    entry.vouched = false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
      entry.attributes = kFileAttributeDirectory;
      entry.size = 0;
      entry.lastWriteTime = FileTime{};
      entry.identity = FileIdentity{};
      return true;
    }
    const int dirFd = ::dirfd(dir_);
    struct stat st;
    UniqueFd fd;
    bool examined = false;
    bool opened = false;
    bool ownReadable = false;
    bool regular = ListedEntryType(*d) == DT_REG;
    if (checkReadable_ && (regular || ListedEntryType(*d) == DT_UNKNOWN)) {
      // A file is examined first: a vouched-for file, and an own file its
      // owner may read, need no open. (When the listing does not tell what
      // the entry is, this is also how a regular file is recognised.)
      if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
      examined = true;
      regular = S_ISREG(st.st_mode);
    }
    if (checkReadable_ && regular) {
      if (known_) entry.vouched = known_(name, identityFromStat(st));
      ownReadable = !entry.vouched && OwnerMayRead(st, user_);
      if (!entry.vouched && !ownReadable) {
        // Open and examine what was opened: links are not followed and a
        // FIFO put in the file's place does not block.
        fd.reset(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!fd && errno == ENOENT) continue;  // vanished
        opened = fd && ::fstat(fd.get(), &st) == 0;
      }
    }
    if (!examined && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
    entry.size = static_cast<uint64_t>(st.st_size);
    entry.lastWriteTime = fileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    entry.identity = identityFromStat(st);
    if (entry.vouched) {
      entry.readable = true;
      entry.attributes =
          (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? kFileAttributeReadOnly : kFileAttributeNormal;
      return true;
    }
    entry.readable = (opened || ownReadable) && S_ISREG(st.st_mode);
    entry.attributes = attributesInFolder(st, fd.get(), dirFd, folder_, name);
    return true;
  }
}

}  // namespace vxa
