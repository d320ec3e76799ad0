// Listing a folder's names with the kinds its entries tell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/folder_names.h"
#include "support/test_files.h"

namespace vxa::test {
namespace {

// Lists folder, expecting success, and maps each name to its kind; a name reported twice fails the
// test.
std::map<std::string, NamedEntryKind> listed(const std::string& folder) {
  std::vector<NamedEntry> names;
  EXPECT_TRUE(ListFolderNames(folder, names));
  std::map<std::string, NamedEntryKind> out;
  for (const NamedEntry& e : names) EXPECT_TRUE(out.emplace(e.name, e.kind).second) << "listed twice: " << e.name;
  return out;
}

TEST(FolderNamesTest, EveryEntryWithItsKindAndNoDotEntries) {
  TempDir dir;
  writeFile(dir / "file.txt", "f");
  // Sub must show up as a Folder, while inner.txt lies one level down and must not appear in this
  // listing.
  writeFile(dir / "Sub/inner.txt", "not listed: one level only");
  ASSERT_EQ(::symlink("file.txt", (dir / "link").c_str()), 0);
  // Both symbolic links, to a file and to a folder, are expected as Other and not followed to
  // their target's kind, and so is the fifo below.
  ASSERT_EQ(::symlink("Sub", (dir / "folder-link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A name of multibyte UTF-8 characters must come back unchanged as a File.
  writeFile(dir / "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt", "a name in UTF-8");

  const std::map<std::string, NamedEntryKind> expected = {
      {"file.txt", NamedEntryKind::File},
      {"Sub", NamedEntryKind::Folder},
      {"link", NamedEntryKind::Other},
      {"folder-link", NamedEntryKind::Other},
      {"pipe", NamedEntryKind::Other},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt", NamedEntryKind::File},
  };
  EXPECT_EQ(listed(dir.path()), expected);
  EXPECT_TRUE(listed(dir / "Sub").count("inner.txt"));
}

TEST(FolderNamesTest, AFolderThatCannotBeListedSaysWhy) {
  TempDir dir;
  writeFile(dir / "plain.txt", "a file, not a folder");
  const struct {
    std::string folder;
    int error;
  } cases[] = {{dir / "missing", ENOENT}, {dir / "plain.txt", ENOTDIR}};
  for (const auto& c : cases) {
    std::vector<NamedEntry> names;
    int error = 0;
    EXPECT_FALSE(ListFolderNames(c.folder, names, &error)) << c.folder;
    EXPECT_EQ(error, c.error) << c.folder;
    EXPECT_TRUE(names.empty());
  }
}

}  // namespace
}  // namespace vxa::test
