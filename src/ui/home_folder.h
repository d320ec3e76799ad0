#pragma once
// The home folder customisation: a new home folder gets a "Desktop.ini" that
// gives it the program's icon, a label, a tool-tip and a background image in
// a file manager that reads such files, and the folder is marked read-only and
// system (file managers read "Desktop.ini" only in such folders). The marks
// are kept as attributes (user.DOSATTRIB); the folder stays writable.

#include <string>

namespace vxa {

// The text of "Desktop.ini" for the given program and background image paths:
// fifteen lines, each starting with two tabs, CR LF between them and none
// after the last.
std::string desktopIniText(const std::string& programPath, const std::string& backgroundImage);

// Creates the folder with every missing parent, marks it read-only and system,
// and writes "Desktop.ini" (read-only, hidden, system) naming the running
// program and installDir/utils/sync_engine_bg.jpg. Reports nothing.
void customiseHomeFolder(const std::string& homeDir);

// As above with explicit paths (tests).
void customiseHomeFolder(const std::string& homeDir, const std::string& programPath);

}  // namespace vxa
