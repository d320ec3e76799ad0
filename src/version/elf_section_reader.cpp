/*
 * Locates one named section in an ELF file and returns its bytes with the file's byte order.
 * readElfSection reads the 16-byte identification to pick a Layout (class and byte order), takes
 * the section header table position and counts from the file header, resolves extended numbering
 * through entry 0, loads the section name table, then scans the headers in order for the first
 * matching name. All file access goes through FileReader::readAt, which refuses any range not
 * wholly inside the size taken from fstat.
 */
#include "version/elf_section_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/unique_fd.h"

namespace vxa {
namespace {

constexpr uint8_t kClass32 = 1, kClass64 = 2;
constexpr uint8_t kDataLittle = 1, kDataBig = 2;
constexpr uint32_t kSectionNoBits = 8;  // SHT_NOBITS: occupies no file bytes
constexpr uint16_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX
// Section name tables and header tables beyond these sizes are not plausible.
constexpr uint64_t kMaxNameTableSize = 16 * 1024 * 1024;
constexpr uint64_t kMaxSectionCount = 1 << 20;

struct Layout {
  bool is64 = false;
  bool bigEndian = false;
  size_t headerSize() const { return is64 ? 64 : 52; }
  size_t sectionHeaderSize() const { return is64 ? 64 : 40; }
};

// Assembles width bytes at offset into an integer: big-endian takes them in file order,
// little-endian from the last byte back, so bytes 01 02 with width 2 give 0x0102 or 0x0201. The
// caller must keep offset + width inside b.
uint64_t load(std::string_view b, size_t offset, size_t width, bool bigEndian) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) {
    auto byte = static_cast<uint8_t>(b[offset + (bigEndian ? i : width - 1 - i)]);
    v = (v << 8) | byte;
  }
  return v;
}

struct SectionHeader {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

// b must hold a full section header of l's class; the 64-bit fields sit at other offsets than the
// 32-bit ones because offset and size widen to 8 bytes.
SectionHeader decodeSectionHeader(std::string_view b, const Layout& l) {
  SectionHeader h;
  h.name = static_cast<uint32_t>(load(b, 0, 4, l.bigEndian));
  h.type = static_cast<uint32_t>(load(b, 4, 4, l.bigEndian));
  if (l.is64) {
    h.offset = load(b, 24, 8, l.bigEndian);
    h.size = load(b, 32, 8, l.bigEndian);
    h.link = static_cast<uint32_t>(load(b, 40, 4, l.bigEndian));
  } else {
    h.offset = load(b, 16, 4, l.bigEndian);
    h.size = load(b, 20, 4, l.bigEndian);
    h.link = static_cast<uint32_t>(load(b, 24, 4, l.bigEndian));
  }
  return h;
}

class FileReader {
 public:
  FileReader(UniqueFd fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}
  uint64_t size() const { return size_; }

  // Reads exactly `length` bytes at `offset`; false when they are not all
  // inside the file.
  bool readAt(uint64_t offset, uint64_t length, std::string& out, std::string* err) const {
    // Written as length > size_ - offset so that a huge offset plus length cannot wrap around and
    // pass the check.
    if (offset > size_ || length > size_ - offset) return fail(err, "range outside the file");
    out.assign(static_cast<size_t>(length), '\0');
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done,
                          static_cast<off_t>(offset + done));
      // A read interrupted by a signal is retried; a zero return means the file ended early, for
      // example because it shrank after fstat.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(err, n < 0 ? std::strerror(errno) : "file shorter than expected");
      done += static_cast<size_t>(n);
    }
    return true;
  }

  static bool fail(std::string* err, const std::string& why) {
    if (err) *err = why;
    return false;
  }

 private:
  UniqueFd fd_;
  uint64_t size_;
};

}  // namespace

std::optional<ElfSection> readElfSection(const std::string& path, const std::string& name,
                                         size_t maxSize, std::string* err) {
  auto failed = [err](const std::string& why) -> std::optional<ElfSection> {
    if (err) *err = why;
    return std::nullopt;
  };

  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return failed(path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(std::strerror(errno));
  // Only a regular file has an st_size that bounds every later read.
  if (!S_ISREG(st.st_mode)) return failed("not a regular file");
  FileReader file(std::move(fd), static_cast<uint64_t>(st.st_size));

  std::string ident;
  if (!file.readAt(0, 16, ident, err)) return std::nullopt;
  if (std::memcmp(ident.data(), "\x7f" "ELF", 4) != 0) return failed("not an ELF file");
  Layout layout;
  auto fileClass = static_cast<uint8_t>(ident[4]);
  auto data = static_cast<uint8_t>(ident[5]);
  if (fileClass != kClass32 && fileClass != kClass64) return failed("unknown ELF class");
  if (data != kDataLittle && data != kDataBig) return failed("unknown ELF byte order");
  layout.is64 = fileClass == kClass64;
  layout.bigEndian = data == kDataBig;
  const bool be = layout.bigEndian;

  std::string header;
  if (!file.readAt(0, layout.headerSize(), header, err)) return std::nullopt;
  uint64_t shoff = layout.is64 ? load(header, 40, 8, be) : load(header, 32, 4, be);
  size_t tail = layout.is64 ? 58 : 46;  // e_shentsize, then e_shnum, then e_shstrndx
  uint64_t shentsize = load(header, tail, 2, be);
  uint64_t shnum = load(header, tail + 2, 2, be);
  uint64_t shstrndx = load(header, tail + 4, 2, be);
  if (shoff == 0) return failed("no section headers");
  if (shoff > file.size()) return failed("section headers outside the file");
  // This also keeps the divisor below nonzero; entries larger than a header are allowed, and only
  // their first sectionHeaderSize bytes are decoded while stepping by shentsize.
  if (shentsize < layout.sectionHeaderSize()) return failed("section header entries too small");

  auto readHeader = [&](uint64_t index, SectionHeader& out) {
    // Cannot overflow: shoff is inside the file, index < 2^20, shentsize < 2^16.
    std::string raw;
    if (!file.readAt(shoff + index * shentsize, layout.sectionHeaderSize(), raw, err)) return false;
    out = decodeSectionHeader(raw, layout);
    return true;
  };

  // Extended numbering: the real count and name-table index live in entry 0.
  if (shnum == 0 || shstrndx == kExtendedIndex) {
    SectionHeader first;
    if (!readHeader(0, first)) return std::nullopt;
    if (shnum == 0) shnum = first.size;
    if (shstrndx == kExtendedIndex) shstrndx = first.link;
  }
  if (shnum == 0 || shnum > kMaxSectionCount) return failed("implausible section count");
  // Checks that shnum entries of shentsize bytes fit between shoff and the end of the file, by
  // division instead of multiplication so no product can overflow.
  if (shnum > (file.size() - shoff) / shentsize) return failed("section headers outside the file");
  if (shstrndx >= shnum) return failed("section name table index out of range");

  SectionHeader namesHeader;
  if (!readHeader(shstrndx, namesHeader)) return std::nullopt;
  // A NOBITS name table has no bytes in the file, so its offset cannot be read as names.
  if (namesHeader.type == kSectionNoBits || namesHeader.size > kMaxNameTableSize) {
    return failed("unusable section name table");
  }
  std::string names;
  if (!file.readAt(namesHeader.offset, namesHeader.size, names, err)) return std::nullopt;

  for (uint64_t i = 0; i < shnum; ++i) {
    SectionHeader h;
    if (!readHeader(i, h)) return std::nullopt;
    // A name offset outside the table, or a name with no terminating NUL, is skipped rather than
    // failing the whole search.
    if (h.name >= names.size()) continue;
    size_t end = names.find('\0', h.name);
    if (end == std::string::npos) continue;
    if (std::string_view(names).substr(h.name, end - h.name) != name) continue;

    // Only the first section with the name counts: its problems fail the call instead of moving on
    // to a later section of the same name.
    if (h.type == kSectionNoBits) return failed("section has no bytes in the file");
    if (h.size > maxSize) return failed("section too large");
    ElfSection section;
    section.bigEndian = be;
    if (!file.readAt(h.offset, h.size, section.bytes, err)) return std::nullopt;
    return section;
  }
  return failed("no section " + name);
}

}  // namespace vxa
