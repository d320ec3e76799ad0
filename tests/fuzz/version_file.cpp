// Fuzzes the version record reader: any bytes as a program file through
// FileVersionInfo::read (the ELF section reader, then the record), and as
// a record image in either byte order through readImage. Checks that a
// file without a readable record leaves every field zero or empty.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "version/file_version_info.h"
#include "fuzz_support.h"

namespace {

using vxa::FileVersionInfo;

void checkEmpty(const FileVersionInfo& info) {
  for (int part = 0; part < 4; ++part) FUZZ_CHECK(info.part(part) == 0);
  for (const char* name : FileVersionInfo::kTextNames) FUZZ_CHECK(info.text(name).empty());
}

// The language of the user, from the record's own choice list: US English,
// German and the neutral language.
constexpr uint16_t kLanguages[] = {0x0409, 0x0407, 0x0000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = vxa::fuzz::asText(data, size);
  const uint16_t language = kLanguages[size % 3];

  static vxa::fuzz::MemoryFile file;
  file.replace(input);
  FileVersionInfo info;
  if (!info.read(file.path(), language)) checkEmpty(info);
  info.partsText();

  for (bool bigEndian : {false, true}) {
    FileVersionInfo image;
    if (!image.readImage(input, bigEndian, language)) checkEmpty(image);
  }
  return 0;
}
