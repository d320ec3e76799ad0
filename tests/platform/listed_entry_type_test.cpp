// Folder listings on file systems that tell no entry types read the same as
// listings that do: every regular file is still checked for readability.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <tuple>

#include "platform/directory_reader.h"
#include "platform/folder_names.h"
#include "platform/listed_entry_type.h"
#include "support/test_files.h"

namespace vxa::test {
namespace {

// Types unknown for the lifetime of the object.
struct TypesUnknown {
  TypesUnknown() { SetListedTypesUnknownForTesting(true); }
  ~TypesUnknown() { SetListedTypesUnknownForTesting(false); }
};

using Seen = std::map<std::string, std::tuple<uint32_t, bool, uint64_t>>;  // attributes, readable, inode

Seen read(const std::string& folder) {
  Seen out;
  DirectoryReader reader(folder, true);
  EXPECT_TRUE(reader.isOpen());
  DirectoryEntry e;
  while (reader.next(e))
    if (e.name != "." && e.name != "..") out[e.name] = {e.attributes, e.readable, e.identity.inode};
  EXPECT_FALSE(reader.failed());
  return out;
}

std::map<std::string, NamedEntryKind> names(const std::string& folder) {
  std::vector<NamedEntry> listed;
  EXPECT_TRUE(ListFolderNames(folder, listed));
  std::map<std::string, NamedEntryKind> out;
  for (const NamedEntry& e : listed) out[e.name] = e.kind;
  return out;
}

TEST(ListedEntryTypeTest, ListingsWithoutTypesReadLikeListingsWithThem) {
  TempDir dir;
  writeFile(dir / "plain.txt", "p");
  writeFile(dir / "read-only.txt", "r");
  ASSERT_EQ(::chmod((dir / "read-only.txt").c_str(), 0444), 0);
  makeFolder(dir / "Folder");
  ASSERT_EQ(::symlink("plain.txt", (dir / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  const Seen typed = read(dir.path());
  const auto typedNames = names(dir.path());
  ASSERT_TRUE(std::get<1>(typed.at("plain.txt"))) << "a readable file reads as readable";
  TypesUnknown unknown;
  EXPECT_EQ(read(dir.path()), typed);
  EXPECT_EQ(names(dir.path()), typedNames);
}

}  // namespace
}  // namespace vxa::test
