/*
 * Parses a version record image and answers text queries on it. parse checks the magic and the
 * stored length, then reads the thirteen fixed words and the translation list in the byte order
 * the caller names. It then collects zero-terminated key and value pairs from the rest of the
 * record. Results go into locals and reach the members only after every check passed, so a
 * rejected image leaves the object reset to empty.
 */
#include "version/version_record.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vxa {
namespace {

// The length word follows the 8-byte magic, and the 52-byte fixed part starts at 12. So the count
// sits at 64 and the translations begin at 68.
constexpr size_t kLengthOffset = 8;
constexpr size_t kFixedOffset = 12;
constexpr size_t kFixedSize = 52;
constexpr size_t kCountOffset = kFixedOffset + kFixedSize;
constexpr size_t kTranslationsOffset = kCountOffset + 4;

// Builds the value most significant byte first, reading offset..offset+3 for big endian and
// offset+3 down to offset otherwise. For example, bytes 01 02 03 04 give 0x01020304 big endian and
// 0x04030201 little endian. The caller keeps offset+4 within the bytes.
uint32_t loadU32(std::string_view bytes, size_t offset, bool bigEndian) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    auto b = static_cast<uint8_t>(bytes[offset + (bigEndian ? i : 3 - i)]);
    v = (v << 8) | b;
  }
  return v;
}

// Each char goes through unsigned char because std::tolower on a negative char value is undefined.
std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The zero-terminated text starting at `pos` inside `area`; nothing when the
// terminator is missing.
std::optional<std::string_view> cString(std::string_view area, size_t pos) {
  size_t end = area.find('\0', pos);
  if (end == std::string_view::npos) return std::nullopt;
  return area.substr(pos, end - pos);
}

}  // namespace

bool VersionRecord::parse(std::string_view image, bool bigEndian) {
  *this = VersionRecord();
  // The smallest image accepted is 68 bytes: the header plus a translation count of zero.
  if (image.size() < kTranslationsOffset || image.size() > kMaxVersionRecordSize) return false;
  if (image.substr(0, kVersionRecordMagic.size()) != kVersionRecordMagic) return false;

  uint32_t length = loadU32(image, kLengthOffset, bigEndian);
  // Bytes past the stored length are dropped, so the text area ends exactly at length.
  if (length < kTranslationsOffset || length > image.size()) return false;
  image = image.substr(0, length);

  // Each word is brought into host order first and the words are then copied as one block. This
  // relies on FixedFileInfo being thirteen uint32_t fields in the same order.
  uint32_t words[kFixedSize / 4];
  for (size_t i = 0; i < kFixedSize / 4; ++i) words[i] = loadU32(image, kFixedOffset + 4 * i, bigEndian);
  static_assert(sizeof(FixedFileInfo) == kFixedSize);
  FixedFileInfo fixed;
  std::memcpy(&fixed, words, kFixedSize);

  uint32_t count = loadU32(image, kCountOffset, bigEndian);
  // Dividing avoids overflow in 4 * count. For example, with length 100 at most (100 - 68) / 4 = 8
  // translations fit.
  if (count > (image.size() - kTranslationsOffset) / 4) return false;
  std::vector<uint32_t> translations;
  translations.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    translations.push_back(loadU32(image, kTranslationsOffset + 4 * size_t{i}, bigEndian));
  }

  std::map<std::string, std::string> texts;
  std::string_view area = image.substr(kTranslationsOffset + 4 * size_t{count});
  size_t pos = 0;
  while (pos < area.size()) {
    auto key = cString(area, pos);
    // An empty key or a missing terminator ends the pairs; the pairs read so far are kept and
    // parse still succeeds.
    if (!key || key->empty()) break;
    pos += key->size() + 1;
    auto value = cString(area, pos);
    if (!value) break;
    pos += value->size() + 1;
    // When two keys are equal after lower-casing, emplace keeps the first value.
    texts.emplace(lowerCase(std::string(*key)), std::string(*value));
  }

  fixed_ = fixed;
  translations_ = std::move(translations);
  texts_ = std::move(texts);
  return true;
}

std::optional<std::string> VersionRecord::queryText(const std::string& path) const {
  // The path is lower-cased to match keys, which parse stored lower-cased.
  auto it = texts_.find(lowerCase(path));
  if (it == texts_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vxa
