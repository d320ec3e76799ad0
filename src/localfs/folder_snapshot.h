#pragma once
// What the change watcher last saw of one watched folder tree, and the
// process-wide map of watched roots.

#include <map>
#include <set>
#include <string>

#include "platform/file_time.h"

namespace vxa {

// A value type: copying copies all three members.
struct FolderSnapshot {
  // File path -> last-write time (0: present but not readable yet).
  std::map<std::string, FileTime> files;
  // Folder paths below the root (the root itself is not in it).
  std::set<std::string> folders;
  std::string root;

  friend bool operator==(const FolderSnapshot&, const FolderSnapshot&) = default;
};

// Root folder path -> its snapshot. Node-based: the watcher keeps pointers to
// the snapshots while it runs. Written by ChangeWatcher::AddRoot (engine
// thread, before the watcher starts) and by the comparison (watcher thread).
using WatchedRoots = std::map<std::string, FolderSnapshot>;
WatchedRoots& watchedRoots();

}  // namespace vxa
