#pragma once
// The type that a folder listing tells of an entry: DT_REG, DT_DIR and the
// like, or DT_UNKNOWN where the file system does not say (some network and
// FUSE file systems, XFS without ftype); callers must then look themselves.

#include <dirent.h>

namespace vxa {

unsigned char ListedEntryType(const struct dirent& entry);

// For tests: listings tell no types, as on such a file system.
void SetListedTypesUnknownForTesting(bool unknown);

}  // namespace vxa
