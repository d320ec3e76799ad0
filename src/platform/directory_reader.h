#pragma once
// Lists one folder: names in the order the file system returns them, each
// with its attribute word (platform/file_attributes.h) and last-write time.
// "." and ".." are reported like any other entry, as the engine's callers
// expect to skip them themselves. Entries that vanish between the listing and
// their examination are left out.

#include <dirent.h>

#include <cstdint>
#include <string>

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
};

class DirectoryReader {
 public:
  // Opens the folder; check isOpen() (error() holds errno when it failed).
  // With checkReadable, every regular file is also opened for reading once
  // (and closed at once) to fill DirectoryEntry::readable; the listing then
  // reads each file's marks through that descriptor, which costs less than
  // a lookup by path.
  explicit DirectoryReader(const std::string& folder, bool checkReadable = false);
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
  DIR* dir_ = nullptr;
  int error_ = 0;
};

}  // namespace vxa
