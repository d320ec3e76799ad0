#pragma once
// What the change watcher last saw of one watched folder tree.

#include <cstdint>
#include <map>
#include <string>

#include "platform/file_identity.h"

namespace vxa {

// One file as a snapshot knows it.
struct FileState {
  FileIdentity identity;
  // False: present but not readable yet (another program holds it, or the
  // engine is writing it). Such a file is never reported as changed.
  bool ready = true;
  // Only in a baseline built from the sync journal: a queued add or publish
  // sends whatever the content is, so no change of it needs reporting.
  bool pending = false;

  friend bool operator==(const FileState&, const FileState&) = default;
};

// A value type: copying copies all three members.
struct FolderSnapshot {
  // File path -> its state.
  std::map<std::string, FileState> files;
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
