#pragma once
// What changed below a watched root since it was last compared, as the
// change notifications tell it.

#include <set>
#include <string>

namespace vxa {

struct ChangedFolders {
  // The notifications cannot tell (queue overflow, a folder without a
  // watch, a watch whose folder is not certain): the whole root must be
  // scanned again.
  bool full = false;
  // Folders whose own entries changed: listed again, one level.
  std::set<std::string> folders;
  // Folders that came into the tree (created, or moved or renamed to their
  // place): scanned whole, since things may have been put in them before
  // their watch existed.
  std::set<std::string> subtrees;

  bool empty() const { return !full && folders.empty() && subtrees.empty(); }
};

}  // namespace vxa
