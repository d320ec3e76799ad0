#include "sync/local_name.h"

#include <cstdint>

#include "siteapi/utf8_text.h"

namespace vxa {

namespace {

// The smallest stem a shortened name keeps before its extension: room for
// one character of any length, so a stem is never cut away entirely.
constexpr size_t kMinStemBytes = 4;

// stem + insert + extension in at most maxBytes bytes, where the extension
// is the part of name from its last "." (a leading "." starts no extension).
// A name too long has its stem cut without splitting a UTF-8 character; an
// extension so long that no stem would fit counts as part of the stem.
std::string withinLimit(const std::string& name, const std::string& insert, size_t maxBytes) {
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot != 0;
  const std::string_view whole(name);
  std::string_view stem = hasExtension ? whole.substr(0, dot) : whole;
  std::string_view extension = hasExtension ? whole.substr(dot) : std::string_view();
  if (stem.size() + insert.size() + extension.size() <= maxBytes)
    return std::string(stem) + insert + std::string(extension);
  if (insert.size() + extension.size() + kMinStemBytes > maxBytes) {
    stem = whole;
    extension = {};
  }
  const size_t room = maxBytes - insert.size() - extension.size();
  return std::string(stem.substr(0, utf8CutLength(stem, room))) + insert + std::string(extension);
}

}  // namespace

std::optional<std::string> SafeLocalName(const std::string& serverName) {
  // Names that stand for the folder itself or its parent get a fixed
  // stand-in: the same server name always maps to the same local name.
  if (serverName.empty()) return std::string("_");
  if (serverName == ".") return std::string("_.");
  if (serverName == "..") return std::string("_..");
  std::string name = serverName;
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.size() > kMaxLocalNameBytes) name = withinLimit(name, "", kMaxLocalNameBytes);
  return name;
}

bool NeedsLocalMapping(const std::string& serverName) {
  return SafeLocalName(serverName) != serverName;
}

std::string ConflictCopyName(const std::string& name, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &local);
  return withinLimit(name, std::string(" (conflicted copy ") + stamp + ")", kMaxLocalNameBytes);
}

bool IsDownloadStagingName(std::string_view name) {
  return name.size() == kStagingPrefix.size() + 16 && name.starts_with(kStagingPrefix);
}

std::string DownloadStagingName(const std::string& name) {
  // 64-bit FNV-1a: a fixed-length stand-in for a name of any length.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out(kStagingPrefix);
  for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(hash >> shift) & 0xF];
  return out;
}

}  // namespace vxa
