#pragma once
// Lists the names in one folder with the kind that the folder's entries tell,
// without examining each entry: no stat and no attribute read, unless the
// file system leaves an entry's kind unknown. For callers that only need to
// know what is there; DirectoryReader examines every entry.

#include <string>
#include <vector>

namespace vxa {

enum class NamedEntryKind { File, Folder, Other };

struct NamedEntry {
  std::string name;
  NamedEntryKind kind = NamedEntryKind::Other;
};

// Fills names with every entry but "." and ".." (links, devices and the like
// as Other). False when the folder could not be opened or a read failed
// midway (error then holds errno); names holds what was read.
bool ListFolderNames(const std::string& folder, std::vector<NamedEntry>& names, int* error = nullptr);

}  // namespace vxa
