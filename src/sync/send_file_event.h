#pragma once
// Sending one local change to the server through the send client: checks the
// account (expiry, quota), makes the site API calls the event's kind needs,
// learns the FIDs the server assigns to new files and folders and keeps
// LocalTree in step. Every step is reported as a status message.
//
// Runs on the engine thread, and with AutoSync also on the change watcher's
// thread; the session's send lock is held for the whole event.

#include <functional>
#include <string>

#include "localfs/file_event.h"

namespace vxa {

class SyncSession;

// True when the event is finished with (whether or not the server accepted
// the change); false when it was not attempted (no account, account expired,
// file missing, over quota), so that the caller decides what becomes of it.
bool SendFileEvent(const FileEvent& event, SyncSession& session);

// Feeds an add event for every item below folder to sink (by default the
// event sink, HandleFileEvent): a folder's event always comes before the
// events of its contents. Skipped: system entries, and files whose name
// begins with "~", named "desktop.ini" in any letter case, or temporary. An
// entry is a folder when its directory attribute is set.
void QueueFolderContents(const std::string& folder,
                         const std::function<void(FileEvent)>& sink = nullptr);

}  // namespace vxa
