#pragma once
// Marking the engine's own changes to the home folder, so that the change
// watcher's events for them are swallowed instead of being sent back to the
// server. Each call takes the queue lock for the one operation.

#include <string>

namespace vxa {

class LocalState;

// Adds path to the suppressed paths: the watcher's next event for it is dropped.
void SuppressPath(LocalState& local, const std::string& path);
// Adds everything below folder (and the folder itself when includeFolder).
void SuppressTree(LocalState& local, const std::string& folder, bool includeFolder);

}  // namespace vxa
