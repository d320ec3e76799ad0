/*
 * Parses a request head incrementally. parseRequestHead scans only the new bytes for CRLF line
 * ends and keeps its progress in the caller's HeadScan. Once it finds the empty line, it splits
 * the head into lines: the first goes to parseRequestLine and the rest to parseHeaderLine. Header
 * names keep their case as received, and find and all compare them case-insensitively through
 * sameName. A failure in any line rejects the whole head as kMalformed.
 */
#include "server/http_request_head.h"

#include <algorithm>
#include <array>
#include <strings.h>

namespace vxa {

namespace {

// Methods are matched exactly, so a lower-case "get" is refused.
constexpr std::array<std::string_view, 10> kMethods = {
    "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The result -1 marks a non-hex character, so callers test for >= 0 before using the value.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes become their byte; anything else stays as it is.
std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape is taken only with two hex digits after it, so a trailing "%4" or "%zz" is copied
    // byte for byte; "%2F" becomes '/' in the decoded path.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool parseRequestLine(std::string_view line, HttpRequestHead& head) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  // Splits on spaces and skips the empty pieces between repeated spaces, so "GET  /a HTTP/1.1"
  // still gives three parts; the loop runs with at equal to the size so that the last piece is
  // taken.
  while (at <= line.size()) {
    std::size_t space = line.find(' ', at);
    if (space == std::string_view::npos) space = line.size();
    if (space > at) parts.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  if (parts.size() != 3) return false;
  if (std::find(kMethods.begin(), kMethods.end(), parts[0]) == kMethods.end()) return false;
  if (parts[2] != "HTTP/1.0" && parts[2] != "HTTP/1.1") return false;
  std::string_view target = parts[1];
  const std::size_t query = target.find('?');
  // A second '?' rejects the target; with one '?', only the part before it is decoded. For
  // example, "/a%20b?x=1" gives the path "/a b".
  if (query != std::string_view::npos && target.find('?', query + 1) != std::string_view::npos) {
    return false;
  }
  head.method = std::string(parts[0]);
  head.path = percentDecoded(target.substr(0, query));
  head.version = std::string(parts[2]);
  return true;
}

bool parseHeaderLine(std::string_view line, HttpRequestHead& head) {
  const std::size_t colon = line.find(':');
  // A line with no colon, or one that starts with ':', has no header name.
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view value = line.substr(colon + 1);
  // Spaces and tabs around the value are trimmed, and an all-blank value becomes empty; repeated
  // names are all kept in order.
  const std::size_t first = value.find_first_not_of(" \t");
  value = first == std::string_view::npos ? std::string_view() : value.substr(first);
  const std::size_t last = value.find_last_not_of(" \t");
  value = last == std::string_view::npos ? std::string_view() : value.substr(0, last + 1);
  head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return true;
}

}  // namespace

const std::string* HttpRequestHead::find(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return &value;
  }
  return nullptr;
}

std::vector<std::string> HttpRequestHead::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) out.push_back(value);
  }
  return out;
}

HeadStatus parseRequestHead(std::string_view bytes, HttpRequestHead& head, std::size_t& headLength,
                            HeadScan& scan) {
  // Only the bytes not seen before are scanned: a head that comes a byte at
  // a time costs no more than one that comes at once.
  std::size_t end = std::string_view::npos;
  // Example: for "GET / HTTP/1.0\r\n\r\n", the LF at 15 starts a line at 16, and the LF at 17 is
  // at lineStart + 1, so end is 18.
  for (std::size_t i = scan.checked; i < bytes.size() && end == std::string_view::npos; ++i) {
    if (bytes[i] != '\n') continue;
    if (i == 0 || bytes[i - 1] != '\r') return HeadStatus::kMalformed;  // a bare LF
    // i - lineStart - 1 is the line's length without its CR.
    if (i - scan.lineStart - 1 > HttpRequestHead::kMaxHeadLine) return HeadStatus::kMalformed;
    if (i == scan.lineStart + 1) end = i + 1;  // the empty line
    scan.lineStart = i + 1;
  }
  if (end == std::string_view::npos) {
    // The open line may hold kMaxHeadLine + 1 bytes, its CR included, before it is rejected.
    scan.checked = bytes.size();
    return bytes.size() >= HttpRequestHead::kMaxHeadBytes ||
                   bytes.size() - scan.lineStart > HttpRequestHead::kMaxHeadLine + 1
               ? HeadStatus::kMalformed
               : HeadStatus::kIncomplete;
  }
  // The last chunk can carry the end past the limit.
  if (end > HttpRequestHead::kMaxHeadBytes) return HeadStatus::kMalformed;
  // head is reset first, so a failed parse may leave it partly filled, but never mixed with an
  // earlier head.
  head = HttpRequestHead();
  // Dropping the empty line's CRLF leaves whole lines that each end in CRLF, so eol is never npos.
  std::string_view rest = bytes.substr(0, end - 2);
  bool first = true;
  while (!rest.empty()) {
    const std::size_t eol = rest.find("\r\n");
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    // A stray CR or a NUL inside a line makes the head malformed.
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
      return HeadStatus::kMalformed;
    }
    if (!(first ? parseRequestLine(line, head) : parseHeaderLine(line, head))) {
      return HeadStatus::kMalformed;
    }
    first = false;
  }
  // A head that is only "\r\n" reaches here with nothing parsed.
  if (first) return HeadStatus::kMalformed;  // no request line
  headLength = end;
  return HeadStatus::kComplete;
}

}  // namespace vxa
