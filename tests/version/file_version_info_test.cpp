/*
 * Exercises FileVersionInfo against programs the build stamped with a version record, against
 * truncated or patched copies of one such program, against random bytes, and against ELF images
 * made by the test builder. Each case that must fail also checks, through expectEmpty, that a
 * failed read leaves every part, the signature and each named text at zero or empty, even when the
 * same object was filled by an earlier good read. Scratch files live in a ScratchDir that is
 * removed recursively when the test ends.
 */
#include "version/file_version_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "version_image_builder.h"

namespace vxa {
namespace {

namespace fs = std::filesystem;
using testing::buildElf;
using testing::buildRecord;
using testing::ElfPlan;
using testing::ElfLayout;
using testing::patchInt;
using testing::RecordLayout;

// VXA_BIN_DIR comes from the build and names the folder holding the helper programs such as
// version_probe.
std::string binPath(const std::string& name) { return std::string(VXA_BIN_DIR) + "/" + name; }

// Creates a fresh directory under the system temp path and deletes it with everything in it on
// destruction; the error_code overload keeps removal errors from throwing out of the destructor.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = fs::temp_directory_path().string() + "/vxa-version-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern must be a writable
    // buffer.
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Binary mode keeps embedded zero bytes; writing the same name again replaces the earlier file,
  // which the loops below rely on to reuse one file name per case.
  std::string file(const std::string& name, const std::string& bytes) const {
    std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::string path_;
};

// A failed read is reported as a test failure, but the string, possibly empty, is still returned.
std::string fileBytes(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(readWholeFile(path, bytes)) << path;
  return bytes;
}

void expectEmpty(const FileVersionInfo& info) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(info.part(i), 0) << "part " << i;
  EXPECT_EQ(info.fixedInfo().signature, 0u);
  for (const char* name : FileVersionInfo::kTextNames) EXPECT_EQ(info.text(name), "") << name;
}

TEST(FileVersionInfoProgram, ReadsTheRecordThatTheBuildWroteIntoEachProgram) {
  struct Case {
    const char* program;
    std::string parts;
  };
  // The short probe was given a two-part version, so its third and fourth parts read as 0.
  const Case cases[] = {
      {"version_probe", "3.7.11.4242"},
      {"version_probe_default", VXA_PROJECT_VERSION},
      {"version_probe_short", "7.3.0.0"},  // "7.03": missing parts are 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    FileVersionInfo info;
    // The second argument is the language used to choose a translation table; passing 0x0409 keeps
    // these checks independent of the machine's locale.
    ASSERT_TRUE(info.read(binPath(c.program), 0x0409));
    EXPECT_EQ(info.partsText(), c.parts);
    EXPECT_EQ(info.text("FileVersion"), c.parts);
    EXPECT_EQ(info.text("ProductVersion"), c.parts);
    EXPECT_EQ(info.text("OriginalFileName"), c.program);
    EXPECT_EQ(info.text("CompanyName"), "Corvane Networks");
    EXPECT_EQ(info.text("SpecialBuild"), "");
    EXPECT_EQ(info.fixedInfo().signature, 0xFEEF04BDu);
    EXPECT_EQ(info.fixedInfo().productVersionMs, info.fixedInfo().fileVersionMs);
  }
}

// Part 3 is the major number: 3.7.11.4242 gives fileVersionMs = 3<<16 | 7 and fileVersionLs =
// 11<<16 | 4242. Indices outside 0..3 give 0 rather than failing.
TEST(FileVersionInfoProgram, PartsFollowTheFileVersionHalves) {
  FileVersionInfo info;
  ASSERT_TRUE(info.read(binPath("version_probe"), 0x0409));
  EXPECT_EQ(info.part(3), 3);
  EXPECT_EQ(info.part(2), 7);
  EXPECT_EQ(info.part(1), 11);
  EXPECT_EQ(info.part(0), 4242);
  EXPECT_EQ(info.fixedInfo().fileVersionMs, (3u << 16) | 7u);
  EXPECT_EQ(info.fixedInfo().fileVersionLs, (11u << 16) | 4242u);
  EXPECT_EQ(info.part(4), 0);
  EXPECT_EQ(info.part(-1), 0);
  EXPECT_EQ(info.text("NoSuchText"), "");
}

TEST(FileVersionInfoProgram, AProgramReadsItsOwnRecord) {
  // The probe runs as a child so that it reads its own program file; its three lines are
  // partsText, FileVersion and OriginalFileName.
  FILE* pipe = popen(binPath("version_probe").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  std::string output;
  while (fgets(line, sizeof line, pipe)) output += line;
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(output, "3.7.11.4242\n3.7.11.4242\nversion_probe\n");
}

TEST(FileVersionInfoProgram, FilesWithoutARecordReadFalseAndLeaveEverythingZero) {
  ScratchDir dir;
  const std::string paths[] = {
      programPath(),  // this test program is built without a record
      dir.file("empty", ""),
      dir.file("text", "just some text\n"),
      binPath("no-such-program"),
      std::string(VXA_BIN_DIR),  // a folder
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    FileVersionInfo info;
    // Filling every field first shows that a failed read clears earlier results rather than merely
    // not setting them.
    ASSERT_TRUE(info.read(binPath("version_probe"), 0x0409));  // fields set before
    EXPECT_FALSE(info.read(path, 0x0409));
    expectEmpty(info);
  }
}

TEST(FileVersionInfoProgram, TruncatedAndCorruptedCopiesReadFalse) {
  ScratchDir dir;
  const std::string program = fileBytes(binPath("version_probe"));
  // The record is the magic followed by its length and the fixed-info
  // signature (the bare magic also stands in the reader's own constants).
  size_t record = 0;
  // The magic also occurs in the program as the reader's own constant, so the search goes on until
  // an occurrence followed, after 8 magic bytes and 4 length bytes, by the signature in
  // little-endian order.
  for (record = program.find("VXAVER1"); record != std::string::npos;
       record = program.find("VXAVER1", record + 1)) {
    if (program.compare(record + 12, 4, "\xBD\x04\xEF\xFE") == 0) break;
  }
  ASSERT_NE(record, std::string::npos);

  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Cuts range from an empty file through header-sized prefixes and a cut 20 bytes into the
  // record, down to dropping only the last byte; every one must read false.
  for (size_t size : {size_t{0}, size_t{4}, size_t{16}, size_t{63}, size_t{64}, record + 20,
                      program.size() / 2, program.size() - 1}) {
    cases.push_back({"truncated", program.substr(0, size)});
  }
  std::string badMagic = program;
  badMagic[record] = 'X';
  cases.push_back({"record magic", badMagic});
  std::string longRecord = program;
  // Offset 8 holds the record's 4-byte length; a huge value must be refused instead of reading
  // past the section.
  patchInt(longRecord, record + 8, 0x7FFFFFFF, 4, false);
  cases.push_back({"record length beyond the section", longRecord});
  std::string manyTranslations = program;
  // The translation count sits at 64: 8 magic bytes, 4 length bytes, then 13 fixed words of 4
  // bytes.
  patchInt(manyTranslations, record + 64, 0xFFFFFFFF, 4, false);
  cases.push_back({"translation count beyond the record", manyTranslations});

  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.bytes.size()));
    FileVersionInfo info;
    EXPECT_FALSE(info.read(dir.file("copy", c.bytes), 0x0409));
    expectEmpty(info);
  }
  // The untouched copy still reads, so the failures above come from the damage.
  FileVersionInfo info;
  // Writing to the name "copy" again replaces the damaged file with the intact bytes.
  EXPECT_TRUE(info.read(dir.file("copy", program), 0x0409));
  EXPECT_EQ(info.partsText(), "3.7.11.4242");
}

TEST(FileVersionInfoProgram, RandomGarbageNeverReadsAsARecord) {
  ScratchDir dir;
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string bytes(16 + random() % 4096, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    // Even rounds overwrite the first six bytes with the ELF magic plus class and byte-order
    // bytes, so the reader gets past identification and must reject what follows. Class is 1 +
    // round%4/2, giving 1 for rounds 0 and 4 and 2 for round 2; byte order is 1 + round%3%2,
    // giving 1, 2, 1 for round%3 = 0, 1, 2, so both values of each occur.
    if (round % 2 == 0) {  // half of them pass the identification bytes
      bytes.replace(0, 6, std::string("\x7f" "ELF", 4) + static_cast<char>(1 + round % 4 / 2) +
                              static_cast<char>(1 + round % 3 % 2));
    }
    FileVersionInfo info;
    EXPECT_FALSE(info.read(dir.file("garbage", bytes), 0x0409)) << "round " << round;
    expectEmpty(info);
  }
}

// Part 0 is 65535 to show that the largest 16-bit value survives; translation 0x04B00409 holds
// language 0x0409 in the low half and code page 0x04B0 in the high half, matching the 040904B0
// key.
RecordLayout sampleRecord() {
  RecordLayout shape;
  shape.parts[3] = 9;
  shape.parts[2] = 8;
  shape.parts[1] = 7;
  shape.parts[0] = 65535;
  shape.translations = {0x04B00409};
  shape.texts = {{"\\StringFileInfo\\040904B0\\FileVersion", "9.8.7.65535"}};
  return shape;
}

// The record is built in the same byte order as the file and placed between other sections, so the
// reader must find it by section name.
TEST(FileVersionInfoElf, ReadsBothClassesAndByteOrders) {
  ScratchDir dir;
  for (bool is64 : {false, true}) {
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::string(is64 ? "64" : "32") + (bigEndian ? " big" : " little"));
      ElfPlan shape;
      shape.is64 = is64;
      shape.bigEndian = bigEndian;
      shape.sections = {{".text", "code"},
                       {".vxa_version", buildRecord(sampleRecord(), bigEndian)},
                       {".data", "data"}};
      FileVersionInfo info;
      ASSERT_TRUE(info.read(dir.file("elf", buildElf(shape)), 0x0409));
      EXPECT_EQ(info.partsText(), "9.8.7.65535");
      EXPECT_EQ(info.text("FileVersion"), "9.8.7.65535");
      EXPECT_EQ(info.text("CompanyName"), "");
    }
  }
}

TEST(FileVersionInfoElf, DamagedHeadersAndSectionsReadFalse) {
  ScratchDir dir;
  ElfPlan shape;
  shape.sections = {{".text", "code"}, {".vxa_version", buildRecord(sampleRecord())}};
  ElfLayout layout;
  const std::string good = buildElf(shape, &layout);
  // buildElf writes entry 0 empty, then .text, .vxa_version and the name table, so these offsets
  // point at the headers of the record and of the name table.
  const size_t recordEntry = layout.sectionHeaderOffset + 2 * layout.sectionHeaderSize;
  const size_t namesEntry = layout.sectionHeaderOffset + 3 * layout.sectionHeaderSize;

  struct Case {
    const char* name;
    size_t offset;
    uint64_t value;
    size_t width;
  };
  // Offsets follow buildElf's default 64-bit little-endian layout: 4 class, 5 byte order, 40
  // section header offset, 58 entry size, 60 count, 62 name table index; within an entry, 0 name,
  // 4 type, 24 offset and 32 size. Type 8 is the ELF type for a section without file bytes.
  const Case cases[] = {
      {"class", 4, 7, 1},
      {"byte order", 5, 0, 1},
      {"section headers beyond the file", 40, good.size() + 1, 8},
      {"section headers at the far end of the offset range", 40, ~uint64_t{0} - 8, 8},
      {"no section headers", 40, 0, 8},
      {"entry size too small", 58, 12, 2},
      {"too many sections for the file", 60, 0xFFFE, 2},
      {"extended count from an empty entry 0", 60, 0, 2},
      {"name table index out of range", 62, 9, 2},
      {"extended name table index from entry 0", 62, 0xFFFF, 2},
      {"record offset beyond the file", recordEntry + 24, good.size() + 10, 8},
      {"record size beyond the file", recordEntry + 32, good.size(), 8},
      {"record offset overflowing with its size", recordEntry + 24, ~uint64_t{0}, 8},
      {"record larger than any record", recordEntry + 32, uint64_t{1} << 40, 8},
      {"record without file bytes", recordEntry + 4, 8, 4},
      {"record name outside the name table", recordEntry, 100000, 4},
      {"name table beyond the file", namesEntry + 24, good.size() - 2, 8},
      {"huge name table", namesEntry + 32, uint64_t{1} << 62, 8},
  };
  // One object serves every case after a good read, so each failure must also clear it.
  FileVersionInfo info;
  ASSERT_TRUE(info.read(dir.file("elf", good), 0x0409));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    patchInt(bytes, c.offset, c.value, c.width, false);
    EXPECT_FALSE(info.read(dir.file("elf", bytes), 0x0409));
    expectEmpty(info);
  }
}

// Without any translation entry the parts still read, but no table is chosen, so FileVersion is
// empty even though the record holds that text.
TEST(FileVersionInfoElf, RecordWithoutTranslationsReadsTrueWithEmptyTexts) {
  ScratchDir dir;
  RecordLayout record = sampleRecord();
  record.translations.clear();
  ElfPlan shape;
  shape.sections = {{".vxa_version", buildRecord(record)}};
  FileVersionInfo info;
  ASSERT_TRUE(info.read(dir.file("elf", buildElf(shape)), 0x0409));
  EXPECT_EQ(info.partsText(), "9.8.7.65535");
  EXPECT_EQ(info.text("FileVersion"), "");
}

}  // namespace
}  // namespace vxa
