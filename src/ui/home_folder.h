#pragma once
// The home folder customisation: a new home folder shows the product icon in
// the usual Linux file managers. Dolphin reads the icon from the folder's
// ".directory" file (merged into one that is there); GNOME Files reads the
// GIO attribute "metadata::custom-icon", set when a GVfs metadata store is
// present. The icon itself is written once to the user's data folder, so
// that both name a file that exists whether or not the program is
// installed. A "Desktop.ini" that an earlier version wrote is removed.

#include <string>

namespace vxa {

struct HomeFolderMarks {
  bool dolphin = false;    // ".directory" names the icon
  bool gnome = false;      // "metadata::custom-icon" names the icon
  std::string gnomeError;  // why not, when GIO refused
  std::string iconPath;    // the icon file both name
};

// The ".directory" text: existing with the "Icon" key of its "[Desktop
// Entry]" group set to iconPath (the group is added when missing); every
// other line is kept as it is.
std::string dolphinDirectoryText(const std::string& existing, const std::string& iconPath);

// Creates the folder with every missing parent and marks it for both file
// managers, with the icon in dataHome()/nimbrel.
HomeFolderMarks customiseHomeFolder(const std::string& homeDir);

// As above with the folder the icon file goes to (tests).
HomeFolderMarks customiseHomeFolder(const std::string& homeDir, const std::string& iconDir);

}  // namespace vxa
