#pragma once
// Unpredictable identifiers (sessions, tickets, machine ids, file names)
// drawn from the operating system's random source.

#include <cstddef>
#include <string>

namespace vxa {

// length characters from A-Z, a-z and 0-9, uniformly.
std::string randomToken(std::size_t length);
// Random bytes.
std::string randomBytes(std::size_t length);

}  // namespace vxa
