/*
 * Fills a FileVersionInfo from the version record section of an ELF program: the section is read
 * by name, parsed as a VersionRecord, its fixed information kept, and the twelve texts looked up
 * under the translation that chooseTranslation picks for the user's language. Both read paths
 * clear first, so a failed read leaves everything zero or empty.
 */
#include "version/file_version_info.h"

#include <cstdio>

#include "version/elf_section_reader.h"
#include "version/translation_choice.h"
#include "version/user_language.h"

namespace vxa {

void FileVersionInfo::clear() {
  fixed_ = FixedFileInfo();
  for (auto& t : texts_) t.clear();
}

bool FileVersionInfo::read(const std::string& fileName) {
  return read(fileName, userDefaultLanguage());
}

bool FileVersionInfo::read(const std::string& fileName, uint16_t userLanguage) {
  clear();
  auto section = readElfSection(fileName, kVersionSectionName, kMaxVersionRecordSize);
  if (!section) return false;
  return readImage(section->bytes, section->bigEndian, userLanguage);
}

bool FileVersionInfo::readImage(std::string_view image, bool bigEndian, uint16_t userLanguage) {
  clear();
  VersionRecord record;
  if (!record.parse(image, bigEndian)) return false;
  fixed_ = record.fixedInfo();

  size_t chosen = chooseTranslation(record.translations(), userLanguage);
  // A record without translations still yields its fixed information and counts as read.
  if (chosen == kNoTranslation) return true;
  uint32_t entry = record.translations()[chosen];
  char prefix[48];
  // Low 16 bits are the language and high 16 the code page, each as four hex digits: language
  // 0x0409 with code page 0x04B0 gives "\StringFileInfo\040904B0\".
  std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04X%04X\\",
                static_cast<unsigned>(entry & 0xFFFF), static_cast<unsigned>(entry >> 16));
  for (size_t i = 0; i < kTextNames.size(); ++i) {
    if (auto value = record.queryText(prefix + std::string(kTextNames[i]))) texts_[i] = *value;
  }
  return true;
}

uint16_t FileVersionInfo::part(int index) const {
  switch (index) {
    case 3: return static_cast<uint16_t>(fixed_.fileVersionMs >> 16);
    case 2: return static_cast<uint16_t>(fixed_.fileVersionMs & 0xFFFF);
    case 1: return static_cast<uint16_t>(fixed_.fileVersionLs >> 16);
    case 0: return static_cast<uint16_t>(fixed_.fileVersionLs & 0xFFFF);
    default: return 0;
  }
}

std::string FileVersionInfo::partsText() const {
  return std::to_string(part(3)) + "." + std::to_string(part(2)) + "." + std::to_string(part(1)) +
         "." + std::to_string(part(0));
}

const std::string& FileVersionInfo::text(std::string_view name) const {
  // The returned reference stays valid for the program's lifetime, whatever name is asked for.
  static const std::string kEmpty;
  for (size_t i = 0; i < kTextNames.size(); ++i) {
    if (name == kTextNames[i]) return texts_[i];
  }
  return kEmpty;
}

}  // namespace vxa
