#pragma once
// Turns differences between the stored snapshots and what is on disk now into
// FileEvents, updates the stored snapshots, and hands the events one by one to
// the event sink. Runs on the change watcher's thread only.
//
// Order of delivery: content changes and not-ready files (snapshot by
// snapshot, key order), then added folders, added files, removed files,
// removed folders, folder moves and renames, file moves and renames.

#include <string>
#include <vector>

#include "localfs/file_event.h"
#include "localfs/folder_snapshot.h"
#include "platform/file_time.h"

namespace vxa {

// The function that receives every event found. Process-wide; starts as
// HandleFileEvent and is never null (setting nullptr restores HandleFileEvent).
using EventSinkFunction = void (*)(FileEvent event);
void SetEventSink(EventSinkFunction sink);
EventSinkFunction EventSink();

// Rescans the root of every snapshot, compares, updates the snapshots in
// place and delivers the events. A folder whose listing fails keeps its
// former contents for this comparison.
void CompareSnapshots(const std::vector<FolderSnapshot*>& snapshots);

// True when a file known with time old and now seen with time now counts as
// changed: now is not 0 and the two differ by more than one second (any
// difference in the high halves counts as a change).
bool FileTimeChanged(FileTime old, FileTime now);

// True when path lies beneath one of folders: some entry followed by the
// separator is a leading part of path.
bool IsCovered(const std::string& path, const std::vector<std::string>& folders);

}  // namespace vxa
