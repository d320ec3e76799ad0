#pragma once
// The custom folder icon of GNOME Files: the GIO attribute
// "metadata::custom-icon" (a file URI), kept by the GVfs metadata store.
// Without that store (no GVfs, no session bus) GIO refuses the attribute and
// nothing is written.

#include <optional>
#include <string>

namespace vxa {

// Sets the folder's custom icon to iconUri. False with err when GIO has no
// metadata store here or refused the write.
bool setGnomeFolderIcon(const std::string& folder, const std::string& iconUri, std::string& err);

// The folder's custom icon as GIO reads it back; nothing when none is set
// or there is no metadata store.
std::optional<std::string> gnomeFolderIcon(const std::string& folder);

}  // namespace vxa
