/*
 * Creates each folder of a path in turn, left to right, ignoring every mkdir failure.
 */
#include "localfs/make_folder_path.h"

#include <sys/stat.h>

#include "platform/paths.h"

namespace vxa {

void MakeFolderPath(const std::string& path) {
  // For "/a/b" this tries "/" (which fails harmlessly), then "/a/", then the whole "/a/b".
  for (size_t pos = path.find(kPathSeparator); pos != std::string::npos;
       pos = path.find(kPathSeparator, pos + 1))
    ::mkdir(path.substr(0, pos + 1).c_str(), 0777);
  ::mkdir(path.c_str(), 0777);
}

}  // namespace vxa
