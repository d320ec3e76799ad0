#include "platform/file_attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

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

ssize_t getStored(int fd, const std::string& path, void* buf, size_t size) {
  return fd >= 0 ? ::fgetxattr(fd, kMarksName, buf, size) : ::lgetxattr(path.c_str(), kMarksName, buf, size);
}

// The word at the start of the stored value ("0x" and hex digits); any
// binary record that other tools put after it is ignored.
bool readStoredWord(int fd, const std::string& path, uint32_t& word) {
  std::vector<char> buf(64);
  ssize_t n = getStored(fd, path, buf.data(), buf.size());
  if (n < 0 && errno == ERANGE) {
    ssize_t size = getStored(fd, path, nullptr, 0);
    if (size <= 0) return false;
    buf.resize(static_cast<size_t>(size));
    n = getStored(fd, path, buf.data(), buf.size());
  }
  if (n < 3 || buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return false;
  uint64_t value = 0;
  int digits = 0;
  for (ssize_t i = 2; i < n && digits < 8; ++i, ++digits) {
    const int d = hexDigit(buf[static_cast<size_t>(i)]);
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

}  // namespace

uint32_t attributesFromStat(const struct stat& st, int fd, const std::string& path) {
  const bool folder = S_ISDIR(st.st_mode);
  if (!folder && !S_ISREG(st.st_mode)) return kFileAttributeSystem;
  uint32_t stored = 0;
  readStoredWord(fd, path, stored);
  if (folder) return kFileAttributeDirectory | (stored & kFolderMarks);
  uint32_t attributes = stored & kFileMarks;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kFileAttributeReadOnly;
  return attributes == 0 ? kFileAttributeNormal : attributes;
}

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
  const bool hadWord = readStoredWord(-1, path, stored);
  const uint32_t wanted = (stored & ~managed) | (attributes & managed);
  if (hadWord && wanted == stored) return true;
  if (!hadWord && wanted == 0) return true;
  return writeStoredWord(path, wanted, err);
}

}  // namespace vxa
