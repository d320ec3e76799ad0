#include "platform/file_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vxa {
namespace {

constexpr const char* kMarksName = "user.DOSATTRIB";
// The marks kept in the extended attribute. Read-only is one of them for
// folders only; a file's read-only state is its permission bits.
constexpr uint32_t kFileMarks = kFileAttributeHidden | kFileAttributeSystem | kFileAttributeTemporary;
constexpr uint32_t kFolderMarks = kFileMarks | kFileAttributeReadOnly;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where a stored word is read from: an open descriptor; else an entry name
// of an open folder (whose path is folder), looked up in that folder where
// the kernel offers it; else the path, looked up from the root.
struct MarksSource {
  int fd = -1;
  int dirFd = -1;
  const char* name = nullptr;
  const std::string* folder = nullptr;
  const std::string* path = nullptr;

  std::string fullPath() const {
    if (path) return *path;
    std::string out = *folder;
    if (out.empty() || out.back() != '/') out += '/';
    return out += name;
  }
};

// The folder-relative read of an extended attribute is newer than the C
// library here; new system calls have one number on every architecture.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
// Set once the kernel (or a sandbox) refused the folder-relative read.
std::atomic<bool> relativeReadRefused{false};

ssize_t getStoredInFolder(int dirFd, const char* name, void* buf, size_t size) {
  struct {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
  } args{reinterpret_cast<uintptr_t>(buf), static_cast<uint32_t>(size), 0};
  return ::syscall(SYS_getxattrat, dirFd, name, AT_SYMLINK_NOFOLLOW, kMarksName, &args, sizeof args);
}

ssize_t getStored(const MarksSource& from, void* buf, size_t size) {
  if (from.fd >= 0) return ::fgetxattr(from.fd, kMarksName, buf, size);
  if (from.dirFd >= 0 && !relativeReadRefused.load(std::memory_order_relaxed)) {
    const ssize_t n = getStoredInFolder(from.dirFd, from.name, buf, size);
    // ENOSYS: an older kernel; EPERM: a sandbox's filter; EINVAL: arguments
    // this kernel reads otherwise. The lookup by path answers the same.
    if (n >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL)) return n;
    relativeReadRefused.store(true, std::memory_order_relaxed);
  }
  return ::lgetxattr(from.fullPath().c_str(), kMarksName, buf, size);
}

// The word at the start of the stored value ("0x" and hex digits); any
// binary record that other tools put after it is ignored.
bool readStoredWord(const MarksSource& from, uint32_t& word) {
  std::array<char, 64> small;
  std::vector<char> large;
  const char* text = small.data();
  ssize_t n = getStored(from, small.data(), small.size());
  if (n < 0 && errno == ERANGE) {
    const ssize_t size = getStored(from, nullptr, 0);
    if (size <= 0) return false;
    large.resize(static_cast<size_t>(size));
    n = getStored(from, large.data(), large.size());
    text = large.data();
  }
  if (n < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  uint64_t value = 0;
  int digits = 0;
  for (ssize_t i = 2; i < n && digits < 8; ++i, ++digits) {
    const int d = hexDigit(text[i]);
    if (d < 0) break;
    value = value * 16 + static_cast<uint64_t>(d);
  }
  if (digits == 0) return false;
  word = static_cast<uint32_t>(value);
  return true;
}

bool writeStoredWord(const std::string& path, uint32_t word, std::string* err) {
  if (word == 0) {
    if (::lremovexattr(path.c_str(), kMarksName) == 0 || errno == ENODATA) return true;
    // Nothing stored can be removed where extended attributes do not exist.
    if (errno == ENOTSUP) return true;
  } else {
    char text[16];
    const int len = std::snprintf(text, sizeof text, "0x%x", word);
    // The NUL ends the text, as the other readers of this attribute expect.
    if (::lsetxattr(path.c_str(), kMarksName, text, static_cast<size_t>(len) + 1, 0) == 0) return true;
  }
  if (err) *err = std::string("cannot store attributes of ") + path + ": " + std::strerror(errno);
  return false;
}

// The attribute word of an entry examined with lstat, its marks read from.
uint32_t attributesOf(const struct stat& st, const MarksSource& from) {
  const bool folder = S_ISDIR(st.st_mode);
  if (!folder && !S_ISREG(st.st_mode)) return kFileAttributeSystem;
  uint32_t stored = 0;
  readStoredWord(from, stored);
  if (folder) return kFileAttributeDirectory | (stored & kFolderMarks);
  uint32_t attributes = stored & kFileMarks;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kFileAttributeReadOnly;
  return attributes == 0 ? kFileAttributeNormal : attributes;
}

}  // namespace

uint32_t attributesFromStat(const struct stat& st, int fd, const std::string& path) {
  return attributesOf(st, MarksSource{.fd = fd, .path = &path});
}

uint32_t attributesInFolder(const struct stat& st, int fd, int dirFd, const std::string& folder, const char* name) {
  return attributesOf(st, MarksSource{.fd = fd, .dirFd = dirFd, .name = name, .folder = &folder});
}

void SetFolderRelativeMarksRefusedForTesting(bool refused) { relativeReadRefused.store(refused); }

bool getFileAttributes(const std::string& path, uint32_t& attributes) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  attributes = attributesFromStat(st, -1, path);
  return true;
}

bool setFileAttributes(const std::string& path, uint32_t attributes, std::string* err) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (err) *err = std::string("cannot examine ") + path + ": " + std::strerror(errno);
    return false;
  }
  const bool folder = S_ISDIR(st.st_mode);
  if (!folder && !S_ISREG(st.st_mode)) {
    if (err) *err = path + " is neither a file nor a folder";
    return false;
  }
  if (!folder) {
    const mode_t writeBits = S_IWUSR | S_IWGRP | S_IWOTH;
    mode_t mode = st.st_mode & 07777;
    if (attributes & kFileAttributeReadOnly)
      mode &= ~writeBits;
    else if ((mode & writeBits) == 0)
      mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) {
      if (err) *err = std::string("cannot change permissions of ") + path + ": " + std::strerror(errno);
      return false;
    }
  }
  const uint32_t managed = folder ? kFolderMarks : kFileMarks;
  uint32_t stored = 0;
  const bool hadWord = readStoredWord(MarksSource{.path = &path}, stored);
  const uint32_t wanted = (stored & ~managed) | (attributes & managed);
  if (hadWord && wanted == stored) return true;
  if (!hadWord && wanted == 0) return true;
  return writeStoredWord(path, wanted, err);
}

}  // namespace vxa
