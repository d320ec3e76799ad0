#pragma once
// One file as a snapshot knows it.

#include "platform/file_identity.h"

namespace vxa {

struct FileState {
  FileIdentity identity;
  // False: present but not readable yet (another program holds it, or the
  // engine is writing it). Such a file is never reported as changed.
  bool ready = true;
  // Only in a baseline built from the sync journal: a queued add or publish
  // sends whatever the content is, so no change of it needs reporting.
  bool pending = false;

  friend bool operator==(const FileState&, const FileState&) = default;
};

}  // namespace vxa
