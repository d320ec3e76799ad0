#pragma once
// Paths whose next local event is swallowed: the engine's own writes. The
// server pass inserts single paths, or a subtree through ListTree, before it
// changes them; the event sink looks them up and erases them; the pass
// clears the set at its end. Every access holds the engine's queue lock
// (LocalState::queueLock()).

#include <set>
#include <string>

namespace vxa {

using SuppressedPaths = std::set<std::string>;

}  // namespace vxa
