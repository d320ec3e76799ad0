#pragma once
// Names of files and folders: 1 to 255 bytes of valid UTF-8, not "." or "..",
// without "/" and without control characters, so that a name is always one
// path component on the machines that mirror the tree and one text in the
// UTF-8 answers. Every name that enters the tree (createFolder,
// createTeamroom, publishFile's teamroomFileName, the name of
// setFidProperties, the update publisher's files) passes this check; names
// are otherwise kept byte for byte: no letter case folding and no Unicode
// normalisation, so "é" as one code point and as "e" plus a combining accent
// are two names.

#include <string>

namespace vxa {

inline constexpr const char* kNameNotUtf8 = "The name is not valid UTF-8";

bool checkNodeName(const std::string& name, std::string& err);

}  // namespace vxa
