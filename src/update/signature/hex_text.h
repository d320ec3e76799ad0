#pragma once
// Lower-case hexadecimal for the key, signature and digest texts.

#include <string>

namespace vxa {

std::string toHex(const std::string& bytes);
// False when text is not an even number of hexadecimal digits (either case).
bool fromHex(const std::string& text, std::string& bytes);

}  // namespace vxa
