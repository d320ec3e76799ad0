/*
 * Holds one process-wide watched-root map, created on first use.
 */
#include "localfs/folder_snapshot.h"

namespace vxa {

WatchedRoots& watchedRoots() {
  static WatchedRoots roots;
  return roots;
}

}  // namespace vxa
