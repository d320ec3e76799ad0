#pragma once
// What one comparison found (added and removed folders and files, collected
// over all compared roots in key order) and the events that describe it.
//
// Renames and moves are recognised only by pairing what disappeared with what
// appeared in the same burst:
// - a folder that appeared with the name of a removed top folder is that
//   folder moved (MoveFolder); when exactly one new top folder and one removed
//   top folder are left unpaired and share their parent, the folder was
//   renamed (RenameFolder);
// - the contents of a moved or renamed folder came along: only entries
//   without a counterpart at the other end are reported (as added, removed
//   or, for a file whose time moved, published);
// - files pair the same way: same name in another folder is a MoveFile; one
//   unpaired new file and one unpaired removed file in the same folder are a
//   RenameFile; a moved or renamed file whose time differs by more than one
//   second is then also published, since its content is not the old one;
// - whatever stays unpaired is added or removed, so no change is ever lost;
//   nothing inside a removed folder is reported but the folder.
//
// Order: added folders (parents first), added files, removed files, removed
// folders, folder moves and renames, then file moves and renames with the
// publishes that go with them.

#include <string>
#include <utility>
#include <vector>

#include "localfs/file_event.h"
#include "platform/file_time.h"

namespace vxa {

struct SnapshotDifferences {
  std::vector<std::string> addedFolders;
  std::vector<std::string> removedFolders;
  std::vector<std::pair<std::string, FileTime>> addedFiles;    // time now
  std::vector<std::pair<std::string, FileTime>> removedFiles;  // time last known
};

std::vector<FileEvent> DeriveFileEvents(const SnapshotDifferences& differences);

}  // namespace vxa
