#pragma once
// The version record that the build writes into a program file (the ELF
// section kVersionSectionName) and its parser. The record plays the role of a
// Windows version resource: fixed file information, a translation list and
// text values addressed by the same query paths.
//
// Layout (integers in the byte order of the ELF file that holds it):
//   offset  0  char[8]   magic "VXAVER1\0"
//   offset  8  u32       length of the whole record in bytes
//   offset 12  u32[13]   fixed file information (52 bytes)
//   offset 64  u32       translation count n
//   offset 68  u32[n]    translations: language in the low 16 bits, code page above
//   then       pairs of zero-terminated texts, key and value, up to `length`;
//              keys look like "\StringFileInfo\040904B0\FileVersion".
// Nothing in the record is trusted: every count and length is checked against
// the bytes actually present.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxa {

inline constexpr const char* kVersionSectionName = ".vxa_version";
inline constexpr std::string_view kVersionRecordMagic{"VXAVER1\0", 8};
// Largest record accepted; a section larger than this is not a record.
inline constexpr size_t kMaxVersionRecordSize = 64 * 1024;

// The fixed part, as a Windows VS_FIXEDFILEINFO (52 bytes).
struct FixedFileInfo {
  uint32_t signature = 0;
  uint32_t structureVersion = 0;
  uint32_t fileVersionMs = 0;
  uint32_t fileVersionLs = 0;
  uint32_t productVersionMs = 0;
  uint32_t productVersionLs = 0;
  uint32_t fileFlagsMask = 0;
  uint32_t fileFlags = 0;
  uint32_t fileOs = 0;
  uint32_t fileType = 0;
  uint32_t fileSubtype = 0;
  uint32_t fileDateMs = 0;
  uint32_t fileDateLs = 0;
};

class VersionRecord {
 public:
  // Parses a record image. False when the image is not a record (wrong magic,
  // a length or count that does not fit the bytes); the object is then empty.
  // Text pairs after a malformed pair are ignored.
  bool parse(std::string_view image, bool bigEndian);

  const FixedFileInfo& fixedInfo() const { return fixed_; }
  const std::vector<uint32_t>& translations() const { return translations_; }
  // The text stored under a query path such as
  // "\StringFileInfo\040904B0\FileVersion"; compared without regard to case.
  std::optional<std::string> queryText(const std::string& path) const;

 private:
  FixedFileInfo fixed_;
  std::vector<uint32_t> translations_;
  std::map<std::string, std::string> texts_;  // keys in lower case
};

}  // namespace vxa
