#pragma once
// What identifies one state of a local file without reading it: size,
// modification time in nanoseconds, inode and change time. Any write moves
// the modification time (to the nanosecond, so two saves within one second
// differ), and anything that resets it by hand moves the change time; a
// rename keeps the inode. Equal identities mean the content was not touched.

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace vxa {

struct FileIdentity {
  int64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t inode = 0;
  int64_t ctimeNs = 0;

  // Size and modification time agree: the content is the same unless someone
  // set the time back by hand (which the change time still shows).
  bool sameContentAs(const FileIdentity& o) const { return size == o.size && mtimeNs == o.mtimeNs; }
  bool empty() const { return size == 0 && mtimeNs == 0 && inode == 0 && ctimeNs == 0; }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline int64_t nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

inline FileIdentity identityFromStat(const struct stat& st) {
  return FileIdentity{static_cast<int64_t>(st.st_size), nanoseconds(st.st_mtim),
                      static_cast<uint64_t>(st.st_ino), nanoseconds(st.st_ctim)};
}

// The identity of path (not following a final link). False when it cannot
// be examined.
bool readFileIdentity(const std::string& path, FileIdentity& out);

}  // namespace vxa
