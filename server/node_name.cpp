/*
 * Validates a node name, stopping at the first rule broken and putting that rule's message into
 * err.
 */
#include "server/node_name.h"

#include "siteapi/utf8_text.h"

namespace vxa {

bool checkNodeName(const std::string& name, std::string& err) {
  if (name.empty()) {
    err = "A name must not be empty";
    return false;
  }
  if (name.size() > 255) {
    err = "A name must not be longer than 255 bytes";
    return false;
  }
  if (name == "." || name == "..") {
    err = "A name must not be \".\" or \"..\"";
    return false;
  }
  // Checking single bytes is enough: in valid UTF-8 a byte below 0x80 only ever stands for itself,
  // so a "/" or a control character cannot hide inside a multibyte character.
  for (unsigned char c : name) {
    if (c == '/') {
      err = "A name must not contain \"/\"";
      return false;
    }
    if (c < 0x20 || c == 0x7F) {
      err = "A name must not contain control characters";
      return false;
    }
  }
  if (!isValidUtf8(name)) {
    err = kNameNotUtf8;
    return false;
  }
  return true;
}

}  // namespace vxa
