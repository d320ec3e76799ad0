#pragma once
// Moving files and whole folders the way the shell's silent move does:
// renames where possible, copy-then-remove across file systems, and merging
// a folder into an existing folder of the same name. Nothing asks, nothing
// is shown; failures come back as false with a reason.
//
// A user's item is never replaced: unless the caller asks for Replace (the
// program's own files during an update), a move onto an existing item fails
// with EEXIST and leaves both where they were.

#include <functional>
#include <string>

namespace vxa {

enum class MoveMode { NoReplace, Replace };

// Renames from to `to` only when `to` does not exist, atomically where the
// file system allows it. False with errno set (EEXIST when `to` exists).
bool renameNoReplace(const std::string& from, const std::string& to);

// Moves one file, link or folder to `to` (a full path, not a folder to move
// into). A folder moved onto an existing folder is merged into it (see
// moveFolderContents); any other existing item at `to` makes the move fail
// with EEXIST, unless mode is Replace, which replaces an existing file.
// Across file systems the item is copied (contents, mode, modification
// time) and the source removed only once the copy is complete; a copy that
// fails part way is removed again and the source is left as it was.
bool movePath(const std::string& from, const std::string& to, std::string* err = nullptr,
              MoveMode mode = MoveMode::NoReplace);

// Gives an entry another name in its folder when its name is taken at the
// target: receives the taken target path, returns the path to use instead.
using TakenNameFunction = std::function<std::string(const std::string& taken)>;

// Moves every entry of folder `from` into folder `to` (created when missing),
// as a shell move of "from/*" does. Folders merge into existing folders of
// the same name; an entry whose name is taken by anything else moves under
// the name renameTaken gives (without one it stays where it is and the move
// counts as failed). `from` itself stays, empty on success. Goes on after a
// failed entry; false when any entry failed.
bool moveFolderContents(const std::string& from, const std::string& to,
                        std::string* err = nullptr, const TakenNameFunction& renameTaken = nullptr);

// Copies a file, link or folder tree to `to`, which must not exist.
bool copyTree(const std::string& from, const std::string& to, std::string* err = nullptr);

// Removes a file, link or folder tree; false when something could not be removed.
bool removeTree(const std::string& path, std::string* err = nullptr);

}  // namespace vxa
