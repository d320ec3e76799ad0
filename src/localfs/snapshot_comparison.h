#pragma once
// Turns differences between the stored snapshots and what is on disk now into
// FileEvents, updates the stored snapshots, and hands the events one by one to
// the event sink. Runs on the change watcher's thread.
//
// Order of delivery: content changes and not-ready files (snapshot by
// snapshot, key order), then added folders, added files, removed files,
// removed folders, folder moves and renames, file moves and renames.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "localfs/file_event.h"
#include "localfs/folder_snapshot.h"
#include "platform/changed_folders.h"

namespace vxa {

class BusyPaths;

// The function that receives every event found.
using EventSinkFunction = std::function<void(FileEvent)>;

// One stored snapshot to compare, and how much of its root to scan again.
struct SnapshotRescan {
  FolderSnapshot* snapshot = nullptr;
  // Null: the whole root. Otherwise only what changed (see
  // SnapshotRescanner), which gives the same events for the same disk as
  // long as the record names every folder that changed.
  const ChangedFolders* changed = nullptr;
  // The folders that held files not ready at the last comparison, kept up
  // to date; they are listed again each time. May be null.
  std::set<std::string>* notReadyFolders = nullptr;
};

// Rescans every snapshot as asked, compares, updates the snapshots in place
// and delivers the events to sink. A folder whose listing fails keeps its
// former contents for this comparison. busy names files being written.
void CompareSnapshotRescans(const std::vector<SnapshotRescan>& rescans, const EventSinkFunction& sink,
                      const BusyPaths* busy = nullptr);
// The same with every root scanned whole.
void CompareSnapshots(const std::vector<FolderSnapshot*>& snapshots, const EventSinkFunction& sink,
                      const BusyPaths* busy = nullptr);

// True when a file known as stored and seen now counts as changed: it can be
// read now and its size, modification time, inode or change time moved (a
// pending baseline entry never counts: its content is being sent anyway).
bool FileChanged(const FileState& stored, const FileState& now);

// True when path lies beneath one of folders: some entry followed by the
// separator is a leading part of path.
bool IsCovered(const std::string& path, const std::vector<std::string>& folders);

}  // namespace vxa
