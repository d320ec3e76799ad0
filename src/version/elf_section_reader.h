#pragma once
// Reads one named section out of an ELF file (32- or 64-bit, either byte
// order) by walking its section headers. The file is untrusted: every offset,
// size and count is checked against the file's real size before it is used,
// and only the bytes needed are read.

#include <cstddef>
#include <optional>
#include <string>

namespace vxa {

struct ElfSection {
  std::string bytes;
  bool bigEndian = false;  // byte order of the file
};

// The contents of the first section called `name`. Nothing when the file
// cannot be read, is not an ELF file, has no such section, the section has no
// bytes in the file, or it is larger than maxSize. err (when given) says why.
std::optional<ElfSection> readElfSection(const std::string& path, const std::string& name,
                                         size_t maxSize, std::string* err = nullptr);

}  // namespace vxa
