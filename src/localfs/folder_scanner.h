#pragma once
// Listing a watched folder tree into a snapshot, and the plain recursive lister
// that fills SuppressedPaths.

#include <set>
#include <string>
#include <vector>

#include "localfs/folder_snapshot.h"

namespace vxa {

class BusyPaths;

// pattern: a folder path, the separator and a file-name pattern ("*" in the
// engine). Fills snapshot.files and snapshot.folders (adding to what is there)
// and sets snapshot.root to the folder. Skipped: system entries (links and
// special files among them), files that IsIgnoredFileName names, and
// temporary files. Files that busy
// names and files that cannot be opened for reading are recorded as not
// ready.
//
// When unlisted is given, every folder whose listing could not be opened or
// failed midway is appended to it (its contents are then unknown, not empty).
//
// previous: an earlier snapshot of the same files (the stored one, before a
// rescan). A file it holds as ready, not pending, with the identity seen now
// is not opened again: equal identities, the change time among them, mean
// that its content, permissions and marks are as they were. The result is
// the same as without previous, at the cost of one examination per
// unchanged file instead of an open. It must not be snapshot itself.
void ScanFolder(const std::string& pattern, bool recursive, FolderSnapshot& snapshot,
                std::vector<std::string>* unlisted = nullptr, const BusyPaths* busy = nullptr,
                const FolderSnapshot* previous = nullptr);

// Lists folder one level deep with every pattern matching, as ScanFolder
// does: adds its files and its subfolders (not their contents) to snapshot,
// whose root is left as it is. False when the listing could not be opened
// or failed midway (what was added is then incomplete). previous as for
// ScanFolder.
bool ListFolder(const std::string& folder, FolderSnapshot& snapshot, const BusyPaths* busy = nullptr,
                const FolderSnapshot* previous = nullptr);

// True for a file name the engine never tracks: beginning with "~" (its own
// staging files among them), or a file manager's folder settings
// (IsFolderSettingsFileName).
bool IsIgnoredFileName(const std::string& name);
// "desktop.ini" in any letter case, Dolphin's ".directory": how a file
// manager shows a folder, not the user's content.
bool IsFolderSettingsFileName(const std::string& name);

// Adds the paths beneath folder to paths: the folder itself when
// includeFolders, every entry, and the contents of every subfolder whose
// attribute word is exactly "directory" (a folder with further marks is added
// as a leaf and not descended into). Links are never followed.
void ListTree(std::set<std::string>& paths, const std::string& folder, bool includeFolders);

}  // namespace vxa
