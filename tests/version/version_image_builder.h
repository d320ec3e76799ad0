#pragma once
// Test fixtures: builders for version record images and for minimal ELF
// files holding arbitrary sections, in either byte order and class, so that
// tests can feed the readers exactly the bytes a case needs.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vxa::testing {

inline void putInt(std::string& out, uint64_t value, size_t width, bool bigEndian) {
  for (size_t i = 0; i < width; ++i) {
    size_t shift = 8 * (bigEndian ? width - 1 - i : i);
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

inline void patchInt(std::string& bytes, size_t offset, uint64_t value, size_t width,
                     bool bigEndian) {
  std::string encoded;
  putInt(encoded, value, width, bigEndian);
  bytes.replace(offset, width, encoded);
}

struct RecordLayout {
  uint16_t parts[4] = {0, 0, 0, 0};  // part 0 (fourth) .. part 3 (major)
  std::vector<uint32_t> translations;
  std::vector<std::pair<std::string, std::string>> texts;  // query path, value
};

// A record in the layout the build writes.
inline std::string buildRecord(const RecordLayout& shape, bool bigEndian = false) {
  std::string strings;
  for (const auto& [key, value] : shape.texts) {
    strings += key;
    strings += '\0';
    strings += value;
    strings += '\0';
  }
  std::string out("VXAVER1\0", 8);
  size_t length = 68 + 4 * shape.translations.size() + strings.size();
  putInt(out, length, 4, bigEndian);
  uint32_t ms = (uint32_t{shape.parts[3]} << 16) | shape.parts[2];
  uint32_t ls = (uint32_t{shape.parts[1]} << 16) | shape.parts[0];
  uint32_t fixed[13] = {0xFEEF04BD, 0x10000, ms, ls, ms, ls, 0x3F, 0, 0, 1, 0, 0, 0};
  for (uint32_t word : fixed) putInt(out, word, 4, bigEndian);
  putInt(out, shape.translations.size(), 4, bigEndian);
  for (uint32_t t : shape.translations) putInt(out, t, 4, bigEndian);
  return out + strings;
}

struct ElfPlan {
  bool is64 = true;
  bool bigEndian = false;
  std::vector<std::pair<std::string, std::string>> sections;  // name, bytes
};

// Where the builder put things, for tests that corrupt them afterwards.
struct ElfLayout {
  size_t sectionHeaderOffset = 0;
  size_t sectionHeaderSize = 0;
  std::vector<size_t> dataOffsets;  // of each planned section
};

// Header, section data, name table, then the section header table (entry 0
// empty, the planned sections, the name table last).
inline std::string buildElf(const ElfPlan& shape, ElfLayout* layoutOut = nullptr) {
  const bool be = shape.bigEndian;
  const size_t headerSize = shape.is64 ? 64 : 52;
  const size_t entrySize = shape.is64 ? 64 : 40;
  const size_t word = shape.is64 ? 8 : 4;

  ElfLayout layout;
  std::string body;
  std::string names(1, '\0');
  std::vector<size_t> nameOffsets;
  for (const auto& [name, bytes] : shape.sections) {
    layout.dataOffsets.push_back(headerSize + body.size());
    body += bytes;
    nameOffsets.push_back(names.size());
    names += name;
    names += '\0';
  }
  size_t namesNameOffset = names.size();
  names += ".shstrtab";
  names += '\0';
  size_t namesOffset = headerSize + body.size();
  body += names;
  layout.sectionHeaderOffset = headerSize + body.size();
  layout.sectionHeaderSize = entrySize;
  const size_t count = shape.sections.size() + 2;

  std::string out("\x7f" "ELF", 4);
  out += static_cast<char>(shape.is64 ? 2 : 1);
  out += static_cast<char>(be ? 2 : 1);
  out += static_cast<char>(1);
  out.append(9, '\0');
  putInt(out, 2, 2, be);   // executable
  putInt(out, 62, 2, be);  // machine
  putInt(out, 1, 4, be);   // version
  putInt(out, 0, word, be);  // entry
  putInt(out, 0, word, be);  // program headers
  putInt(out, layout.sectionHeaderOffset, word, be);
  putInt(out, 0, 4, be);  // flags
  putInt(out, headerSize, 2, be);
  putInt(out, 0, 2, be);  // program header entry size
  putInt(out, 0, 2, be);  // program header count
  putInt(out, entrySize, 2, be);
  putInt(out, count, 2, be);
  putInt(out, count - 1, 2, be);  // name table index
  out += body;

  auto entry = [&](uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
    std::string e;
    putInt(e, name, 4, be);
    putInt(e, type, 4, be);
    putInt(e, 0, word, be);  // flags
    putInt(e, 0, word, be);  // address
    putInt(e, offset, word, be);
    putInt(e, size, word, be);
    putInt(e, 0, 4, be);  // link
    putInt(e, 0, 4, be);  // info
    putInt(e, 1, word, be);  // alignment
    putInt(e, 0, word, be);  // entry size
    return e;
  };
  out += entry(0, 0, 0, 0);
  for (size_t i = 0; i < shape.sections.size(); ++i) {
    out += entry(static_cast<uint32_t>(nameOffsets[i]), 1, layout.dataOffsets[i],
                 shape.sections[i].second.size());
  }
  out += entry(static_cast<uint32_t>(namesNameOffset), 3, namesOffset, names.size());
  if (layoutOut) *layoutOut = layout;
  return out;
}

}  // namespace vxa::testing
