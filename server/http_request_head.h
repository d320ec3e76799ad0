#pragma once
// The head of one HTTP/1.x request as the listener reads it: the request
// line "METHOD TARGET VERSION" and "Name: value" header lines, each ending
// in CRLF, then an empty line. The method must be a known one and the
// version HTTP/1.0 or HTTP/1.1. The target's path is percent-decoded; a
// query ("?...") is dropped. Lines are at most kMaxHeadLine bytes, the
// whole head at most kMaxHeadBytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxa {

struct HttpRequestHead {
  static constexpr std::size_t kMaxHeadBytes = 64u << 10;
  static constexpr std::size_t kMaxHeadLine = 8192;

  std::string method;
  std::string path;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header of that name (in any letter case), or
  // null.
  const std::string* find(std::string_view name) const;
  // Every value of the headers of that name.
  std::vector<std::string> all(std::string_view name) const;
};

enum class HeadStatus { kIncomplete, kComplete, kMalformed };

// How far parseRequestHead has looked into a growing buffer.
struct HeadScan {
  std::size_t checked = 0;    // bytes looked at
  std::size_t lineStart = 0;  // where the current line begins
};

// Looks for a whole head at the start of bytes, which grows between calls
// with the same scan. kComplete fills head and headLength (bytes up to and
// including the empty line); what follows is the body. kIncomplete asks for
// more bytes; a head that cannot end within the limits, or a line that ends
// in a bare LF, is kMalformed.
HeadStatus parseRequestHead(std::string_view bytes, HttpRequestHead& head, std::size_t& headLength,
                            HeadScan& scan);

}  // namespace vxa
