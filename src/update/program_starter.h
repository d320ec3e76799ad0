#pragma once
// Starts a program as a new, independent process: no arguments besides its
// own path, the environment of this process, no file descriptors beyond
// standard input, output and error, default signal handling. The caller does
// not wait for it.

#include <string>

namespace vxa {

// False (with err) when the program could not be started.
bool startProgram(const std::string& path, std::string& err);

}  // namespace vxa
