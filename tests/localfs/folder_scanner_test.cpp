#include "localfs/folder_scanner.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "localfs/busy_paths.h"
#include "localfs_test_support.h"
#include "platform/file_attributes.h"

namespace vxa {
namespace {

using test::TempDir;
using test::writeFile;

std::set<std::string> keysOf(const std::map<std::string, FileTime>& files) {
  std::set<std::string> keys;
  for (const auto& [k, v] : files) keys.insert(k);
  return keys;
}

TEST(ScanFolderTest, RecordsTrackedFilesFoldersAndRoot) {
  TempDir dir;
  writeFile(dir / "a.txt");
  writeFile(dir / "sub/b.doc");
  writeFile(dir / "sub/deep/c.txt");
  test::setWriteTime(dir / "a.txt", 1650000000);

  FolderSnapshot snap;
  ScanFolder(dir.path() + "/*", true, snap);
  EXPECT_EQ(snap.root, dir.path());
  EXPECT_EQ(keysOf(snap.files),
            (std::set<std::string>{dir / "a.txt", dir / "sub/b.doc", dir / "sub/deep/c.txt"}));
  EXPECT_EQ(snap.folders, (std::set<std::string>{dir / "sub", dir / "sub/deep"}));
  EXPECT_EQ(snap.files[dir / "a.txt"], fileTimeFromUnix(1650000000, 0));

  FolderSnapshot flat;
  ScanFolder(dir.path() + "/*", false, flat);
  EXPECT_EQ(keysOf(flat.files), (std::set<std::string>{dir / "a.txt"}));
  EXPECT_TRUE(flat.folders.empty());
}

TEST(ScanFolderTest, SkipsWhatIsNeverSynchronised) {
  TempDir dir;
  ASSERT_EQ(dir.path().find('.'), std::string::npos) << "needs a temporary folder without '.' in its path";
  // Tracked, for comparison.
  writeFile(dir / "kept.txt");
  writeFile(dir / "hidden.txt");
  ASSERT_TRUE(setFileAttributes(dir / "hidden.txt", kFileAttributeHidden));
  writeFile(dir / "readonly.txt");
  ::chmod((dir / "readonly.txt").c_str(), 0444);
  writeFile(dir / "notes.d/README");  // no extension, but a "." on its path
  // Never tracked.
  writeFile(dir / "~lock.txt");
  writeFile(dir / "Desktop.INI");
  writeFile(dir / "desktop.ini.txt.d/x");  // "." in a folder name, but ...
  writeFile(dir / "plain/README");        // ... no "." anywhere on this path
  writeFile(dir / "sys.txt");
  ASSERT_TRUE(setFileAttributes(dir / "sys.txt", kFileAttributeSystem));
  writeFile(dir / "tmp.txt");
  ASSERT_TRUE(setFileAttributes(dir / "tmp.txt", kFileAttributeTemporary));
  test::makeFolder(dir / "sysdir");
  writeFile(dir / "sysdir/inside.txt");
  ASSERT_TRUE(setFileAttributes(dir / "sysdir", kFileAttributeSystem));
  ::symlink((dir / "kept.txt").c_str(), (dir / "link.txt").c_str());
  ::symlink((dir / "plain").c_str(), (dir / "linkdir.d").c_str());

  FolderSnapshot snap;
  ScanFolder(dir.path() + "/*", true, snap);
  EXPECT_EQ(keysOf(snap.files), (std::set<std::string>{dir / "kept.txt", dir / "hidden.txt",
                                                       dir / "readonly.txt", dir / "notes.d/README",
                                                       dir / "desktop.ini.txt.d/x"}));
  EXPECT_EQ(snap.folders, (std::set<std::string>{dir / "notes.d", dir / "desktop.ini.txt.d", dir / "plain"}));
}

TEST(ScanFolderTest, BusyFileIsRecordedWithTimeZero) {
  TempDir dir;
  writeFile(dir / "download.bin");
  busyPaths().SetBusy(dir / "download.bin", true);
  FolderSnapshot snap;
  ScanFolder(dir.path() + "/*", true, snap);
  busyPaths().SetBusy(dir / "download.bin", false);
  ASSERT_EQ(snap.files.count(dir / "download.bin"), 1u);
  EXPECT_TRUE(snap.files[dir / "download.bin"].isZero());

  FolderSnapshot after;
  ScanFolder(dir.path() + "/*", true, after);
  EXPECT_FALSE(after.files[dir / "download.bin"].isZero());
}

TEST(ScanFolderTest, FolderThatCannotBeListedIsReported) {
  TempDir dir;
  FolderSnapshot snap;
  std::vector<std::string> unlisted;
  ScanFolder(dir.path() + "/gone/*", true, snap, &unlisted);
  EXPECT_TRUE(snap.files.empty());
  EXPECT_EQ(unlisted, (std::vector<std::string>{dir / "gone"}));
}

TEST(ListTreeTest, DescendsOnlyIntoPlainFolders) {
  TempDir dir;
  const std::string d = dir / "d";
  writeFile(d + "/f.txt");
  writeFile(d + "/s/inner");
  writeFile(d + "/s/deeper/x");
  writeFile(d + "/t/not-listed.txt");
  ASSERT_TRUE(setFileAttributes(d + "/t", kFileAttributeHidden));
  writeFile(d + "/~tilde");  // nothing is skipped here
  ::symlink(d.c_str(), (d + "/loop").c_str());

  std::set<std::string> withFolders;
  ListTree(withFolders, d, true);
  EXPECT_EQ(withFolders, (std::set<std::string>{d, d + "/f.txt", d + "/s", d + "/s/inner", d + "/s/deeper",
                                                d + "/s/deeper/x", d + "/t", d + "/~tilde", d + "/loop"}));

  std::set<std::string> filesOnly;
  ListTree(filesOnly, d, false);
  EXPECT_EQ(filesOnly, (std::set<std::string>{d + "/f.txt", d + "/s/inner", d + "/s/deeper/x", d + "/t",
                                              d + "/~tilde", d + "/loop"}));
}

}  // namespace
}  // namespace vxa
