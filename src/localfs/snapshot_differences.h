#pragma once
// What one comparison found (added and removed folders and files, collected
// over all compared roots in key order) and the events that describe it.
//
// Renames and moves are recognised by the inode, which a rename or move on
// one file system keeps:
// - an added folder with the inode of a removed folder is that folder moved
//   (MoveFolder, the same name under another parent) or renamed
//   (RenameFolder, another name under the same parent); moved to another
//   parent under another name, it is a MoveFolder whose two paths differ in
//   both, which the sender carries out as a move and a rename;
// - the contents of a moved or renamed folder came along: only entries
//   without a counterpart at the other end are reported (as added, removed
//   or, for a file whose content moved, published);
// - files pair the same way, and only when size and modification time agree
//   too, so that a new file that happens to get a deleted file's inode is
//   never taken for it;
// - whatever stays unpaired is added or removed, so no change is ever lost;
//   nothing inside a removed folder is reported but the folder.
//
// Order: added folders (parents first), added files, removed files and
// folders that no move starts from, folder moves and renames, file moves and
// renames, then removed folders that moves started from (so that a file
// moved out of a deleted folder is moved before the folder goes).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "localfs/file_event.h"
#include "platform/file_identity.h"

namespace vxa {

struct SnapshotDifferences {
  std::vector<std::string> addedFolders;
  std::vector<std::string> removedFolders;
  // Inodes of the added and removed folders (0 or absent: not known).
  std::unordered_map<std::string, uint64_t> folderInodes;
  std::vector<std::pair<std::string, FileIdentity>> addedFiles;    // identity now
  std::vector<std::pair<std::string, FileIdentity>> removedFiles;  // identity last known
};

std::vector<FileEvent> DeriveFileEvents(const SnapshotDifferences& differences);

}  // namespace vxa
