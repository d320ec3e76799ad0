/*
 * Shortens display paths counted in characters: the helpers find where UTF-8 characters start by
 * skipping continuation bytes, and compactPath keeps the last name while trimming the end of the
 * folder, or trims the name itself.
 */
#include "ui/qt/path_compaction.h"

#include <vector>

#include "platform/paths.h"

namespace vxa {
namespace {

// Byte offsets where the characters of text start, plus text.size().
std::vector<size_t> characterStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only the other bytes begin one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

size_t characterCount(const std::string& text) { return characterStarts(text).size() - 1; }

// The first n characters of text.
std::string firstCharacters(const std::string& text, size_t n) {
  const std::vector<size_t> starts = characterStarts(text);
  // Asking for as many characters as exist, or more, returns the whole text.
  if (n + 1 >= starts.size()) return text;
  return text.substr(0, starts[n]);
}

}  // namespace

std::string compactPath(const std::string& path, size_t maxChars) {
  const std::string ellipsis = "...";
  if (characterCount(path) <= maxChars) return path;
  // With a limit of 3 or less only dots remain: a limit of 2 gives "..".
  if (maxChars <= ellipsis.size()) return ellipsis.substr(0, maxChars);

  const size_t cut = path.rfind(kPathSeparator);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
  const size_t nameChars = characterCount(name);
  // "..." + "/" + name
  if (!folder.empty() && nameChars + ellipsis.size() + 1 <= maxChars) {
    const size_t keep = maxChars - nameChars - ellipsis.size() - 1;
    return firstCharacters(folder, keep) + ellipsis + kPathSeparator + name;
  }
  // Example: the name "abcdefghij" at limit 8 gives "abcde...".
  return firstCharacters(name, maxChars - ellipsis.size()) + ellipsis;
}

}  // namespace vxa
