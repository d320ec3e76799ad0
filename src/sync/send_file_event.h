#pragma once
// Sending one local change to the server through the send client: checks the
// account (expiry, quota), makes the site API calls the event's kind needs,
// and records in the sync journal what is in step afterwards (the FIDs the
// server assigns, the version sent, the local identity of the content sent).
// Every step is reported as a status message.
//
// The server is never overwritten blindly: a changed file goes up only while
// the server still holds the version the journal says was in step (checked
// under the file's lock), and a removal is sent only for what did not change
// on the server since. An item the journal knows by its former path (a move
// or rename) keeps its FID. An item whose parent folder is not on the server
// yet waits in the queue.
//
// Sends of independent events may run side by side on threads of their own,
// each with its own client (the journal, the queue, the account check and
// the activity log take their own locks).

#include <functional>
#include <string>

#include "localfs/file_event.h"

namespace vxa {

class SiteApiClient;
class SyncSession;

enum class SendResult {
  Done,          // finished with: sent, or nothing left to send
  NotAttempted,  // the account or the file did not allow it (expired, over quota,
                 // file missing): the user decides whether to ignore it
  Failed,        // the server refused or could not be reached, or the change
                 // waits for another one: it stays queued and is tried again
  Alone,         // the quota counted since the last answer leaves no room for
                 // the file while other sends are under way: it is tried
                 // again once it is the only one, against a fresh answer
};

// Sends event with client, which no other thread uses meanwhile.
SendResult SendFileEvent(const FileEvent& event, SyncSession& session, SiteApiClient& client);

// What becomes of an event the user chose to ignore: its item is kept here
// only (local-only in the journal), and what it would have changed on the
// server is forgotten, so the server's side comes back down.
void IgnoreFileEvent(const FileEvent& event, SyncSession& session);

// Feeds an add event for every item below folder to sink: a folder's event
// always comes before the events of its contents. Skipped: system entries,
// and files that IsIgnoredFileName names or that are temporary. An entry is a folder when its directory attribute is
// set.
void QueueFolderContents(const std::string& folder, const std::function<void(FileEvent)>& sink);

}  // namespace vxa
