#pragma once
// What the change watcher last saw of one watched folder tree.

#include <cstdint>
#include <map>
#include <string>

#include "localfs/file_state.h"
#include "localfs/snapshot_files.h"

namespace vxa {

// A value type: copying copies all three members.
struct FolderSnapshot {
  // File path -> its state, kept folder by folder.
  SnapshotFiles files;
  // Folder path -> inode (0: not known), below the root (the root itself is
  // not in it).
  std::map<std::string, uint64_t> folders;
  std::string root;

  friend bool operator==(const FolderSnapshot&, const FolderSnapshot&) = default;
};

// Root folder path -> its snapshot. Node-based: the watcher keeps pointers to
// the snapshots while it runs.
using WatchedRoots = std::map<std::string, FolderSnapshot>;

}  // namespace vxa
