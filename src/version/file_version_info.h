#pragma once
// FileVersionInfo: the version record of a program file (written into the
// file at build time, see version_record.h): the fixed file information with
// its four-part file version, and twelve texts read from the translation
// table that best fits the user's language.
//
// Usage: FileVersionInfo info; if (info.read(path)) use info.part(3) ...
// Fields not found stay zero or empty, also after a failed read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "version/version_record.h"

namespace vxa {

class FileVersionInfo {
 public:
  // The twelve texts, in this order.
  static constexpr std::array<const char*, 12> kTextNames = {
      "CompanyName",  "FileDescription", "FileVersion",     "InternalName",
      "LegalCopyright", "OriginalFileName", "ProductName",   "ProductVersion",
      "Comments",     "LegalTrademarks", "PrivateBuild",    "SpecialBuild"};

  // Reads the record of the named file, choosing the translation for the
  // user's language (userDefaultLanguage()). False when the file has no
  // record (unreadable, not an ELF file, no record section, or a section that
  // is not a well-formed record); true otherwise, even when the record lacks
  // a translation list or texts.
  bool read(const std::string& fileName);
  bool read(const std::string& fileName, uint16_t userLanguage);
  // The same from a record image already in memory.
  bool readImage(std::string_view image, bool bigEndian, uint16_t userLanguage);

  // One 16-bit part of the file version: 3 is the major number, 2 the minor,
  // 1 the third and 0 the fourth part (4.1.0.660: part(3) = 4, part(0) = 660).
  // Other indexes give 0.
  uint16_t part(int index) const;
  // "major.minor.third.fourth" from the four parts.
  std::string partsText() const;

  const FixedFileInfo& fixedInfo() const { return fixed_; }
  // A text by its name (one of kTextNames, compared exactly); empty when the
  // record lacks it or the name is not one of the twelve.
  const std::string& text(std::string_view name) const;

 private:
  void clear();

  FixedFileInfo fixed_;
  std::array<std::string, kTextNames.size()> texts_;
};

}  // namespace vxa
