#pragma once
// One item of the sync journal: what was last in step with the server.

#include <cstdint>
#include <string>

#include "platform/file_identity.h"

namespace vxa {

struct JournalEntry {
  std::string path;  // absolute local path, which was also its place on the server
  int32_t fid = 0;
  bool folder = false;
  // Files: the local identity of the content that was in step (taken after
  // the engine's own last touch of the file). Folders: the inode only.
  FileIdentity identity;
  // Files: the server version that was in step (0: not known).
  int32_t version = 0;

  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// A local item that is not sent: the user chose to ignore it, it cannot be
// read, or its name cannot travel. It is never moved to the Trash and is
// sent again once its identity changes.
struct LocalOnlyEntry {
  std::string path;
  FileIdentity identity;
  std::string reason;

  friend bool operator==(const LocalOnlyEntry&, const LocalOnlyEntry&) = default;
};

}  // namespace vxa
