#pragma once
// A text (a path, a name, an error text) made fit to stand as a value of a
// status message: the delimiters "*" and "|", which file names on this
// platform may hold, become "_" so that they cannot split the message.

#include <string>
#include <string_view>

namespace vxa {

inline std::string StatusText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '*' || c == '|') c = '_';
  return out;
}

}  // namespace vxa
