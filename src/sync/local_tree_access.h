#pragma once
// The sync passes' way into LocalTree and the event queue. LocalTree has no
// lock of its own: the queue merge uses it on the watcher thread while it
// holds the queue lock, so every use here takes the queue lock for the one
// operation and never across a server call. PathOf and FidOf are used so
// that the reverse map is current at once after a store, and so that looking
// up an unknown FID records nothing.

#include <functional>
#include <optional>
#include <string>

#include "localfs/fid_map.h"
#include "localfs/file_event.h"
#include "localfs/file_event_merge.h"

namespace vxa {

// The FID of path; 0 when unknown (the entry is then recorded with 0).
FID LookUpFid(const std::string& path);
// Records fid for path, in both directions.
void StoreFid(const std::string& path, FID fid);
// The path recorded for fid, or nothing.
std::optional<std::string> PathOfFid(FID fid);
void ErasePathFromTree(const std::string& path);
void EraseFidFromTree(FID fid);
// Moves oldPath and everything beneath it to newPath. When oldPath itself has
// no FID, newPath keeps the one it has.
void RenamePathInTree(const std::string& oldPath, const std::string& newPath);

// Adds path to SuppressedPaths, so the watcher's next event for it is dropped.
void SuppressPath(const std::string& path);
// Adds the folder (when includeFolder) and everything below it.
void SuppressTree(const std::string& folder, bool includeFolder);
// Removes path and everything below it from SuppressedPaths.
void UnsuppressTree(const std::string& path);

// True when a queued event has path as its path (not its second path).
bool QueueHasEventFor(const std::string& path);
// The kind of the first queued event whose path is path, if any.
std::optional<int32_t> QueuedKindFor(const std::string& path);

// Edits the queued events in place: `edit` gets the queue (without the event
// being sent) and may remove, change or add events; the queue file and
// "ChangeCount" are then rewritten. Nothing is merged and the sink is not
// involved, so suppressed paths do not swallow events added here. False when
// the queue has no file to keep it in.
//
// Adapter: the queue offers no in-place edit, so this rewrites its file and
// loads it again, under the queue lock.
bool EditQueuedEvents(const std::function<void(FileEventList&)>& edit);

// True when path lies beneath folder (folder followed by the separator).
bool IsBeneath(const std::string& path, const std::string& folder);

}  // namespace vxa
