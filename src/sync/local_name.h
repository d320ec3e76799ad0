#pragma once
// Turning server node names into local names, and the names the server pass
// makes up itself (conflict copies, download staging files).

#include <ctime>
#include <optional>
#include <string>

namespace vxa {

// The local name of a server node: each of " * / : < > ? \ | (and NUL) is
// replaced by "_". Nothing for names that must never become a path: empty,
// "." and "..".
std::optional<std::string> SafeLocalName(const std::string& serverName);

// "name (conflicted copy YYYY-MM-DD hhmmss).ext" for the given local time;
// the extension is the part from the last "." of the name (none for a name
// without one or with only a leading dot).
std::string ConflictCopyName(const std::string& name, std::time_t when);

// The temporary name a download is written to before it replaces the file.
// It begins with "~", which the scanner and the server pass both skip.
std::string DownloadStagingName(const std::string& name);

}  // namespace vxa
