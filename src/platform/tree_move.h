#pragma once
// Moving files and whole folders the way the shell's silent move does:
// renames where possible, copy-then-remove across file systems, and merging
// a folder into an existing folder of the same name. Nothing asks, nothing
// is shown; failures come back as false with a reason.

#include <string>

namespace vxa {

// Moves one file, link or folder to `to` (a full path, not a folder to move
// into). An existing file at `to` is replaced; a folder moved onto an
// existing folder is merged into it. Across file systems the item is copied
// (contents, mode, modification time) and the source removed only once the
// copy is complete; a copy that fails part way is removed again and the
// source is left as it was.
bool movePath(const std::string& from, const std::string& to, std::string* err = nullptr);

// Moves every entry of folder `from` into folder `to` (created when missing),
// as a shell move of "from/*" does. `from` itself stays, empty on success.
// Goes on after a failed entry; false when any entry failed.
bool moveFolderContents(const std::string& from, const std::string& to,
                        std::string* err = nullptr);

// Copies a file, link or folder tree to `to`, which must not exist.
bool copyTree(const std::string& from, const std::string& to, std::string* err = nullptr);

// Removes a file, link or folder tree; false when something could not be removed.
bool removeTree(const std::string& path, std::string* err = nullptr);

}  // namespace vxa
