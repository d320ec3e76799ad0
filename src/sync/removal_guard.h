#pragma once
// Before local removals go to the server: when the queue would remove more
// than half of the items in step with the server (and more than 20) - an
// unmounted disk under the home folder, a folder emptied by mistake - the
// user is asked first. "Keep them on the server" drops those removals and
// forgets the items, so that the next server pass brings them back; without
// anyone to ask the console keeps them.

namespace vxa {

class SyncSession;

// True when the queued removals may be sent (there are few, or the user
// agreed); false when they were dropped at the user's word.
bool ConfirmQueuedRemovals(SyncSession& session);

}  // namespace vxa
