#pragma once
// The user's trash, laid out as freedesktop.org desktops expect it:
// $XDG_DATA_HOME/Trash/files holds the trashed items and Trash/info one
// "<name>.trashinfo" per item with its original path and deletion date, so a
// desktop's trash can show and restore them. This is where the engine's
// "delete to the Recycle Bin" goes.

#include <string>

namespace vxa {

// dataHome()/Trash
std::string homeTrashDir();

// Moves a file or folder into the trash. A name already in the trash gets a
// number ("a.txt" becomes "a.2.txt", "a.3.txt", ...). Items on another file
// system are copied into the trash and then removed. False (with a reason)
// when the item is still in place.
bool moveToTrash(const std::string& path, std::string* err = nullptr,
                 std::string* trashedAs = nullptr);

// The name the n-th candidate gets in the trash (n = 1 is the name itself).
std::string trashCandidateName(const std::string& name, int n);

}  // namespace vxa
