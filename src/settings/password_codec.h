#pragma once
// The reversible encoding of the stored "Password": character i is xored with
// 65 + i and written as three decimal digits.

#include <optional>
#include <string>

namespace vxa {

// The encoded text, or nothing when the password holds a character of code
// 128 or above (the stored format cannot hold those: they would need a sign).
std::optional<std::string> encodePassword(const std::string& password);
// The password; a text whose length is not a multiple of three, or that holds
// anything but digits, decodes to the empty password.
std::string decodePassword(const std::string& stored);

}  // namespace vxa
