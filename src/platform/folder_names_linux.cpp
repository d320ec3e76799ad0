/*
 * Reads one folder with opendir and readdir and maps each entry's listed type to a NamedEntryKind.
 * It calls fstatat only for entries that ListedEntryType reports as unknown. Entries are appended
 * to names in listing order.
 */
#include "platform/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/listed_entry_type.h"

namespace vxa {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

NamedEntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return NamedEntryKind::File;
  if (S_ISDIR(mode)) return NamedEntryKind::Folder;
  return NamedEntryKind::Other;
}

}  // namespace

bool ListFolderNames(const std::string& folder, std::vector<NamedEntry>& names, int* error) {
  // An empty folder lists the root. The DirCloser deleter closes the stream on every return.
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "/" : folder.c_str()));
  if (!dir) {
    if (error) *error = errno ? errno : EIO;
    return false;
  }
  for (;;) {
    // readdir returns null both at the end and on error, and only errno tells the two apart, so
    // errno is cleared before each call.
    errno = 0;
    const struct dirent* d = ::readdir(dir.get());
    if (!d) break;
    const char* name = d->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    NamedEntryKind kind;
    switch (ListedEntryType(*d)) {
      case DT_REG:
        kind = NamedEntryKind::File;
        break;
      case DT_DIR:
        kind = NamedEntryKind::Folder;
        break;
      case DT_UNKNOWN: {
        struct stat st;
        // The lookup is relative to the open stream and does not follow links, so a link is
        // classed as Other and not as its target.
        if (::fstatat(::dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
        kind = kindOfMode(st.st_mode);
        break;
      }
      default:
        kind = NamedEntryKind::Other;
        break;
    }
    names.push_back(NamedEntry{name, kind});
  }
  if (errno) {
    if (error) *error = errno;
    return false;
  }
  return true;
}

}  // namespace vxa
