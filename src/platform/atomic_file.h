#pragma once
// Crash-safe file writes: a replacement goes to a temporary file in the same
// folder, is fsynced, and is renamed over the old file (then the folder is
// fsynced), so a reader sees either the old or the new content, never half.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace vxa {

// Replaces path with data. mode applies to a newly made file. On failure the
// old file is untouched, false is returned and err (when given) says why.
bool writeFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                         std::string* err = nullptr);

// Appends data to path (creating it with mode); with durable, fsyncs it
// before returning.
bool appendToFile(const std::string& path, std::string_view data, mode_t mode, bool durable,
                  std::string* err = nullptr);

// Reads the whole file. False when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& out);

}  // namespace vxa
