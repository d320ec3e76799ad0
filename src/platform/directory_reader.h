#pragma once
// Lists one folder: names in the order the file system returns them, each
// with its attribute word (platform/file_attributes.h) and last-write time.
// "." and ".." are reported too, as the engine's callers expect to skip them
// themselves, but only with the directory attribute: they are not examined.
// Entries that vanish between the listing and their examination are left out.

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_identity.h"
#include "platform/file_time.h"

namespace vxa {

struct DirectoryEntry {
  std::string name;
  uint32_t attributes = 0;
  FileTime lastWriteTime;
  uint64_t size = 0;
  FileIdentity identity;
  // With checkReadable: whether a regular file could be opened for reading.
  bool readable = false;
  // With checkReadable: the file was vouched for (see KnownReadable), so it
  // was not opened and its stored marks were not read; attributes then hold
  // only what the permission bits give (read-only or normal).
  bool vouched = false;
};

// Tells, from a regular file's name and its identity taken without opening
// it, whether the caller knows it as readable with this very identity. Equal
// identities (the change time among them) mean that neither the content nor
// the permissions nor the stored marks changed since, so the file needs no
// opening.
using KnownReadable = std::function<bool(std::string_view name, const FileIdentity& identity)>;

class DirectoryReader {
 public:
  // Opens the folder; check isOpen() (error() holds errno when it failed).
  // With checkReadable, every regular file is also opened for reading once
  // (and closed at once) to fill DirectoryEntry::readable; the listing then
  // reads each file's marks through that descriptor, which costs less than
  // a lookup by path. With known as well, each regular file is first
  // examined without opening it, and the files that known vouches for are
  // not opened.
  explicit DirectoryReader(const std::string& folder, bool checkReadable = false, KnownReadable known = {});
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  bool isOpen() const { return dir_ != nullptr; }
  // Fills entry with the next entry. False at the end or after a read error;
  // failed() tells the two apart.
  bool next(DirectoryEntry& entry);
  // True when the folder could not be opened or a read failed midway: the
  // listing is then incomplete.
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

 private:
  std::string folder_;
  bool checkReadable_ = false;
  KnownReadable known_;
  uid_t user_ = 0;  // the user the kernel checks reads for
  DIR* dir_ = nullptr;
  int error_ = 0;
};

}  // namespace vxa
