/*
 * Builds an UpdateManifest from what is on disk, so that it can be compared with the signed one.
 * It walks the folder recursively, adding each folder and each regular file with its content hash.
 * out is written only when the whole walk succeeded.
 */
#include "update/folder_manifest.h"

#include <filesystem>

#include "siteapi/content_hash.h"

namespace vxa {

bool manifestOfFolder(const std::string& folder, const std::string& version, UpdateManifest& out,
                      std::string& err) {
  namespace fs = std::filesystem;
  UpdateManifest manifest(version);
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // symlink_status does not follow links, so a symbolic link counts as neither folder nor
    // regular file and fails the walk below.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    // Relative paths with "/" between names, as the signed manifest has them.
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    if (fs::is_directory(status)) {
      if (!manifest.addFolder(relative, err)) return false;
    } else if (fs::is_regular_file(status)) {
      const std::optional<std::string> hash = FileContentHash(it->path().string());
      if (!hash) {
        err = "cannot read the downloaded " + relative;
        return false;
      }
      if (!manifest.addFile(relative, *hash, err)) return false;
    } else {
      err = "the downloaded " + relative + " is neither a file nor a folder";
      return false;
    }
  }
  // Covers both a failed step of the iterator and a failed symlink_status, which broke out of the
  // loop above.
  if (ec) {
    err = "cannot list " + folder + ": " + ec.message();
    return false;
  }
  out = std::move(manifest);
  return true;
}

}  // namespace vxa
