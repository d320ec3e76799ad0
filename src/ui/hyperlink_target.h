#pragma once
// Which link targets the program hands to the desktop: web addresses (http,
// https) and mail addresses (mailto) only. A target written without a scheme
// ("www.example.com/page", as the settings store some of them) is a web
// address. Anything else (file:, javascript:, a local path, a text that
// starts like a command-line option) is never opened.

#include <optional>
#include <string>

namespace vxa {

// The address to open, or nothing when the target must not be opened.
std::optional<std::string> linkTargetToOpen(const std::string& target);

}  // namespace vxa
