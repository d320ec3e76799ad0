#pragma once
// Turning server node names into local names, and the names the server pass
// makes up itself (conflict copies, download staging files).
//
// A local name is one path component of Linux: any bytes but "/" and NUL,
// not "", "." or "..", at most 255 bytes. Server names are UTF-8 and are kept
// byte for byte wherever Linux allows it; only names Linux cannot hold are
// mapped. The mapping only makes a name; whether it is free in its folder is
// for the caller to decide.

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vxa {

// Longest name one path component may have on Linux, in bytes.
inline constexpr size_t kMaxLocalNameBytes = 255;

// The local name of a server node: the server name itself wherever Linux
// allows it. Otherwise "/" and NUL become "_"; "" becomes "_", "." becomes
// "_." and ".." becomes "_.."; a name over 255 bytes is shortened to at most
// 255 bytes without splitting a UTF-8 character, keeping its extension (the
// part from the last "." that is not the first byte) when that leaves room
// for the rest. Always holds a name: every server name maps to a usable one
// (the optional stays for the callers written when some did not).
std::optional<std::string> SafeLocalName(const std::string& serverName);

// True when SafeLocalName gives a name other than the server name.
bool NeedsLocalMapping(const std::string& serverName);

// "name (conflicted copy YYYY-MM-DD hhmmss).ext" for the given local time;
// the extension is the part from the last "." of the name (none for a name
// without one or with only a leading dot). A result that would exceed 255
// bytes has its stem shortened, without splitting a UTF-8 character, so the
// stamp and the extension stay whole.
std::string ConflictCopyName(const std::string& name, std::time_t when);

// The temporary name a download is written to before it replaces the file:
// "~vxa-download-" and 16 hexadecimal digits of a 64-bit FNV-1a hash of the
// name, 30 bytes whatever the name's length. It begins with "~", which the
// scanner and the server pass both skip.
std::string DownloadStagingName(const std::string& name);
inline constexpr std::string_view kStagingPrefix = "~vxa-download-";
// True for a name DownloadStagingName makes.
bool IsDownloadStagingName(std::string_view name);

}  // namespace vxa
