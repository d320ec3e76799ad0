#pragma once
// The update manifest of a downloaded update folder: every folder and
// regular file below it, files by the SHA-256 of the bytes on disk.

#include <string>

#include "update/signature/update_manifest.h"

namespace vxa {

// False (with err) when the folder cannot be read whole or holds anything
// that is neither a folder nor a regular file (such an item would not be
// covered by the signature).
bool manifestOfFolder(const std::string& folder, const std::string& version, UpdateManifest& out,
                      std::string& err);

}  // namespace vxa
