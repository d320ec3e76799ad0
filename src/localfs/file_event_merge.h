#pragma once
// Folding a new local event into the pending ones: an add followed by a
// remove cancels out, a remove followed by an add becomes a publish, a folder
// rename carries the pending events inside the folder along, and so on.

#include <list>

#include "localfs/file_event.h"

namespace vxa {

using FileEventList = std::list<FileEvent>;

struct MergeResult {
  enum : int {
    Absorbed = 0,  // nothing changed; the queue file needs no change
    Appended = 1,  // the event was appended; append its line to the file
    Rewrite = 2,   // the queue changed elsewhere; rewrite the file
  };
};

// Merges event into queue. Paths compare byte by byte; a path lies beneath F
// when it starts with F followed by the separator. Never fails.
//
// The queue alone carries what is not yet on the server: a folder move or
// rename rewrites the pending events inside the folder to the new paths, and
// the sender finds an item's server identity in the sync journal by the
// path it had when last in step (the second path of a move), so nothing else
// is updated when an event is queued.
int MergeFileEvent(FileEventList& queue, FileEvent event);

}  // namespace vxa
