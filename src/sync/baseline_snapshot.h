#pragma once
// What the home folder should hold if nothing had changed since the engine
// last looked: the items the sync journal knows to be in step and the
// local-only ones, as the queued (unsent) local changes left them. The
// change watcher starts from this baseline, so its first comparison reports
// exactly what changed while no engine was watching (or after a crash),
// without reporting again what the queue already holds.

#include <string>
#include <vector>

#include "localfs/file_event.h"
#include "localfs/folder_snapshot.h"

namespace vxa {

class SyncJournal;

FolderSnapshot BaselineSnapshot(const SyncJournal& journal, const std::vector<FileEvent>& queued,
                                const std::string& home);

}  // namespace vxa
