#pragma once
// One line "label hexdigits" as the key files hold it.

#include <string>

namespace vxa {

std::string labelledHex(const std::string& label, const std::string& bytes);
// Reads text (surrounding blanks ignored) as label, one space and exactly
// size bytes in hex. False (with err naming what) otherwise.
bool readLabelledHex(const std::string& text, const std::string& label, std::size_t size,
                     const std::string& what, std::string& bytes, std::string& err);

}  // namespace vxa
