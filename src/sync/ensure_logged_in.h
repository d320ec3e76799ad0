#pragma once
// Making sure a site API client holds a live session before the engine talks
// to the server: checks that the machine is on line, probes the session with
// getUserAccount and logs in again when it is gone. A refused login is logged
// and shown in the Error dialog with the service's help link; a password the
// server calls "Invalid Password" is forgotten (the stored "Password" is
// emptied); the machine identifier the server hands out is kept once. Also
// finds the root folder's FID while it is unknown.
//
// Runs on the engine thread. The caller holds the client's lock when the
// client is shared (the send client).

namespace vxa {

class SiteApiClient;
class SyncSession;

// True when the client holds a live session on return.
bool EnsureLoggedIn(SiteApiClient& client, SyncSession& session);

}  // namespace vxa
