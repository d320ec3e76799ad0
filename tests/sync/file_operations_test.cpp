// The platform's trash and tree moves, as the server pass uses them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/trash.h"
#include "platform/tree_move.h"
#include "test_support.h"

namespace vxa {
namespace {

using test::exists;
using test::readFile;
using test::TempFolder;
using test::writeFile;

// SetUp points XDG_DATA_HOME into the test's temporary folder so that trash goes to
// dir_/data/Trash. TearDown restores the old value, or unsets the variable if it was not set;
// hadOld_ tells those two cases apart even when the old value was empty.
class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    // The value is copied right away, because setenv may invalidate the pointer that getenv
    // returned.
    if (old) saved_ = old;
    hadOld_ = old != nullptr;
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  TempFolder dir_;
  std::string saved_;
  bool hadOld_ = false;
};

TEST_F(TrashTest, ItemsGoToFilesWithAnInfoRecordAndCollidingNamesGetNumbers) {
  // The trash root follows the redirected XDG_DATA_HOME.
  const std::string trash = dir_ / "data/Trash";
  writeFile(dir_ / "home/a b.txt", "first");
  std::string as;
  // No error string is asked for, and as receives the path the item landed at.
  ASSERT_TRUE(moveToTrash(dir_ / "home/a b.txt", nullptr, &as));
  EXPECT_EQ(as, trash + "/files/a b.txt");
  EXPECT_FALSE(exists(dir_ / "home/a b.txt"));
  EXPECT_EQ(readFile(trash + "/files/a b.txt"), "first");
  const std::string info = readFile(trash + "/info/a b.txt.trashinfo");
  // rfind with a start of 0 makes this a prefix check, so the DeletionDate value itself goes
  // unchecked. The space in the original path is written as %20.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + dir_.path() + "/home/a%20b.txt\nDeletionDate=", 0), 0u)
      << info;

  writeFile(dir_ / "home/a b.txt", "second");
  ASSERT_TRUE(moveToTrash(dir_ / "home/a b.txt", nullptr, &as));
  // The second item of the same name gets .2 before its extension, and the first trashed file
  // stays untouched.
  EXPECT_EQ(as, trash + "/files/a b.2.txt");
  EXPECT_EQ(readFile(trash + "/files/a b.2.txt"), "second");
  EXPECT_TRUE(exists(trash + "/info/a b.2.txt.trashinfo"));
  EXPECT_EQ(readFile(trash + "/files/a b.txt"), "first");

  // Folders go whole.
  writeFile(dir_ / "home/d/x.txt", "x");
  ASSERT_TRUE(moveToTrash(dir_ / "home/d"));
  EXPECT_EQ(readFile(trash + "/files/d/x.txt"), "x");
  EXPECT_FALSE(exists(dir_ / "home/d"));

  std::string err;
  // A missing source fails, fills err, and leaves no info record behind.
  EXPECT_FALSE(moveToTrash(dir_ / "home/missing.txt", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(exists(trash + "/info/missing.txt.trashinfo"));
}

TEST(TrashNameTest, NumbersGoBeforeTheExtension) {
  struct Case {
    std::string name;
    int n;
    std::string expected;
  };
  // With n equal to 1 the name is unchanged. Otherwise n goes before the last dot, so
  // archive.tar.gz becomes archive.tar.3.gz. A name with no dot, or only a leading dot, gets .n
  // appended.
  for (const Case& c : std::vector<Case>{{"a.txt", 1, "a.txt"},
                                         {"a.txt", 2, "a.2.txt"},
                                         {"archive.tar.gz", 3, "archive.tar.3.gz"},
                                         {"README", 2, "README.2"},
                                         {".profile", 2, ".profile.2"}}) {
    EXPECT_EQ(trashCandidateName(c.name, c.n), c.expected) << c.name << " " << c.n;
  }
}

// Folders merge; a name that is taken keeps its item and the moved one
// goes under the name the caller gives, or stays where it was.
TEST(TreeMoveTest, ContentsMergeIntoAnExistingFolderWithoutReplacingAnything) {
  TempFolder dir;
  writeFile(dir / "old/a.txt", "a");
  writeFile(dir / "old/sub/b.txt", "b");
  writeFile(dir / "old/sub/c.txt", "moved c");
  writeFile(dir / "new/sub/c.txt", "c");
  writeFile(dir / "new/a.txt", "kept");
  // The callback turns a taken name into a free one: the taken a.txt becomes a.txt.moved, while
  // sub already exists and is merged into rather than renamed.
  ASSERT_TRUE(moveFolderContents(dir / "old", dir / "new", nullptr,
                                 [](const std::string& taken) { return taken + ".moved"; }));
  EXPECT_EQ(readFile(dir / "new/a.txt"), "kept");
  EXPECT_EQ(readFile(dir / "new/a.txt.moved"), "a");
  EXPECT_EQ(readFile(dir / "new/sub/b.txt"), "b");
  EXPECT_EQ(readFile(dir / "new/sub/c.txt"), "c");
  EXPECT_EQ(readFile(dir / "new/sub/c.txt.moved"), "moved c");
  // The source folder itself stays behind, emptied of what was moved.
  EXPECT_TRUE(exists(dir / "old"));
  EXPECT_FALSE(exists(dir / "old/a.txt"));
  EXPECT_FALSE(exists(dir / "old/sub"));

  // Without a way to rename, the taken name fails the move and both stay.
  writeFile(dir / "x/a.txt", "second");
  std::string err;
  // Without a callback the clash fails the move, err mentions "existing", and neither a.txt
  // changes.
  EXPECT_FALSE(moveFolderContents(dir / "x", dir / "new", &err));
  EXPECT_EQ(readFile(dir / "new/a.txt"), "kept");
  EXPECT_EQ(readFile(dir / "x/a.txt"), "second");
  EXPECT_NE(err.find("existing"), std::string::npos) << err;
}

TEST(TreeMoveTest, AMoveNeverReplacesAnExistingItemUnlessAskedTo) {
  TempFolder dir;
  writeFile(dir / "from.txt", "new");
  writeFile(dir / "to.txt", "old");
  // The default mode refuses an existing target and leaves both files as they were.
  EXPECT_FALSE(movePath(dir / "from.txt", dir / "to.txt"));
  EXPECT_EQ(readFile(dir / "to.txt"), "old");
  EXPECT_EQ(readFile(dir / "from.txt"), "new");
  // renameNoReplace reports the clash through errno as EEXIST.
  EXPECT_FALSE(renameNoReplace(dir / "from.txt", dir / "to.txt"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(movePath(dir / "from.txt", dir / "to.txt", nullptr, MoveMode::Replace));
  EXPECT_EQ(readFile(dir / "to.txt"), "new");
  EXPECT_FALSE(exists(dir / "from.txt"));
}

TEST(TreeMoveTest, ATargetInsideTheSourceIsLeftInPlace) {
  TempFolder dir;
  writeFile(dir / "old/a.txt", "a");
  writeFile(dir / "old/inner/keep.txt", "k");
  // old/inner lies inside the source, so it is kept in place and receives its siblings, such as
  // a.txt, instead of being moved into itself.
  ASSERT_TRUE(moveFolderContents(dir / "old", dir / "old/inner"));
  EXPECT_EQ(readFile(dir / "old/inner/a.txt"), "a");
  EXPECT_EQ(readFile(dir / "old/inner/keep.txt"), "k");
}

TEST(TreeMoveTest, CopyTreeKeepsContentModeAndTime) {
  TempFolder dir;
  writeFile(dir / "src/x/y.txt", "payload");
  ::chmod((dir / "src/x/y.txt").c_str(), 0640);
  // The access time and the modification time are both set to 1000000000 seconds with no
  // nanoseconds.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, (dir / "src/x/y.txt").c_str(), times, 0);
  ASSERT_TRUE(copyTree(dir / "src", dir / "dst"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "dst/x/y.txt").c_str(), &st), 0);
  // The mask keeps only the permission bits, so the file type bits do not affect the comparison.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(readFile(dir / "dst/x/y.txt"), "payload");
  // Copying onto a target that already exists fails, since copyTree only creates new trees.
  EXPECT_FALSE(copyTree(dir / "src", dir / "dst"));  // the target must not exist
  ASSERT_TRUE(removeTree(dir / "src"));
  EXPECT_FALSE(exists(dir / "src"));
}

// Moves across file systems need a second one; /dev/shm is one on most Linux
// machines.
TEST(TreeMoveTest, MovesAcrossFileSystemsCopyThenRemove) {
  // Different st_dev values mark the temporary folder and /dev/shm as separate file systems, and
  // the test is skipped if they are not or if /dev/shm cannot be written.
  struct stat tmp {}, shm {};
  TempFolder dir;
  if (::stat(dir.path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      tmp.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system";
  }
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's path.
  char pattern[] = "/dev/shm/vxa-move-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string other = pattern;
  writeFile(dir / "f/one.txt", "1");
  writeFile(dir / "f/deep/two.txt", "2");
  const bool moved = movePath(dir / "f", other + "/f");
  EXPECT_TRUE(moved);
  EXPECT_EQ(readFile(other + "/f/one.txt"), "1");
  EXPECT_EQ(readFile(other + "/f/deep/two.txt"), "2");
  EXPECT_FALSE(exists(dir / "f"));
  // Cleanup only; the result is not checked.
  removeTree(other);
}

}  // namespace
}  // namespace vxa
