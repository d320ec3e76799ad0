#include "localfs/folder_scanner.h"

#include <sys/stat.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "localfs/busy_paths.h"
#include "localfs_test_support.h"
#include "platform/file_attributes.h"

namespace vxa {
namespace {

using test::TempDir;
using test::writeFile;

// The paths of a snapshot's files or folders.
template <typename PathKeyed>
std::set<std::string> keysOf(const PathKeyed& entries) {
  std::set<std::string> keys;
  // The structured binding fits any map keyed by path, so one helper serves both the files and the
  // folders maps; the set makes comparisons ignore map order.
  for (const auto& [k, v] : entries) keys.insert(k);
  return keys;
}

TEST(ScanFolderTest, RecordsTrackedFilesFoldersAndRoot) {
  TempDir dir;
  writeFile(dir / "a.txt", "12345");
  writeFile(dir / "sub/b.doc");
  writeFile(dir / "sub/deep/c.txt");
  test::setWriteTime(dir / "a.txt", 1650000000, 123456789);

  FolderSnapshot snap;
  ScanFolder(dir.path() + "/*", true, snap);
  EXPECT_EQ(snap.root, dir.path());
  EXPECT_EQ(keysOf(snap.files),
            (std::set<std::string>{dir / "a.txt", dir / "sub/b.doc", dir / "sub/deep/c.txt"}));
  EXPECT_EQ(keysOf(snap.folders), (std::set<std::string>{dir / "sub", dir / "sub/deep"}));
  // Every file with its whole identity, to the nanosecond; folders with
  // their inodes.
  for (const auto& [path, state] : snap.files) {
    SCOPED_TRACE(path);
    // The whole identity must match, not only size and time, so every field the scan fills is
    // checked against the one read independently.
    EXPECT_EQ(state.identity, test::identityOf(path));
    EXPECT_TRUE(state.ready);
    EXPECT_FALSE(state.pending);
  }
  EXPECT_EQ(snap.files[dir / "a.txt"].identity.size, 5);
  // Seconds and nanoseconds from setWriteTime combine into one count: 1650000000 * 1000000000 +
  // 123456789 = 1650000000123456789.
  EXPECT_EQ(snap.files[dir / "a.txt"].identity.mtimeNs, 1650000000123456789LL);
  EXPECT_EQ(snap.folders[dir / "sub"], test::inodeOf(dir / "sub"));
  EXPECT_EQ(snap.folders[dir / "sub/deep"], test::inodeOf(dir / "sub/deep"));
  EXPECT_NE(snap.folders[dir / "sub"], snap.folders[dir / "sub/deep"]);

  FolderSnapshot flat;
  // Without recursion only top-level files are recorded, and subfolders are not even entered into
  // the folders map.
  ScanFolder(dir.path() + "/*", false, flat);
  EXPECT_EQ(keysOf(flat.files), (std::set<std::string>{dir / "a.txt"}));
  EXPECT_TRUE(flat.folders.empty());
}

TEST(ScanFolderTest, SkipsWhatIsNeverSynchronised) {
  TempDir dir;
  // The "no '.' anywhere on the path" case only holds if the temporary folder itself has no dot.
  ASSERT_EQ(dir.path().find('.'), std::string::npos) << "needs a temporary folder without '.' in its path";
  // Tracked, for comparison.
  writeFile(dir / "kept.txt");
  writeFile(dir / "hidden.txt");
  // Hidden and read-only files stay tracked; only the system and temporary marks exclude.
  ASSERT_TRUE(setFileAttributes(dir / "hidden.txt", kFileAttributeHidden));
  writeFile(dir / "readonly.txt");
  ::chmod((dir / "readonly.txt").c_str(), 0444);
  writeFile(dir / "notes.d/README");       // no extension, a "." on its path
  writeFile(dir / "desktop.ini.txt.d/x");  // "desktop.ini" only as part of a folder name
  writeFile(dir / "plain/README");         // no "." anywhere on the path
  writeFile(dir / "Makefile");
  writeFile(dir / "a~b.txt");              // "~" not at the start
  // Never tracked.
  writeFile(dir / "~lock.txt");
  // A leading "~" excludes the name at any depth, here inside a tracked subfolder.
  writeFile(dir / "plain/~$draft");
  // desktop.ini is matched whatever its letter case.
  writeFile(dir / "Desktop.INI");
  writeFile(dir / "plain/desktop.ini");
  writeFile(dir / "sys.txt");
  ASSERT_TRUE(setFileAttributes(dir / "sys.txt", kFileAttributeSystem));
  writeFile(dir / "tmp.txt");
  ASSERT_TRUE(setFileAttributes(dir / "tmp.txt", kFileAttributeTemporary));
  test::makeFolder(dir / "sysdir");
  writeFile(dir / "sysdir/inside.txt");
  // The mark is set on the folder after its content is written, so both the folder and inside.txt
  // must be absent from the result.
  ASSERT_TRUE(setFileAttributes(dir / "sysdir", kFileAttributeSystem));
  ::symlink((dir / "kept.txt").c_str(), (dir / "link.txt").c_str());
  ::symlink((dir / "plain").c_str(), (dir / "linkdir.d").c_str());

  FolderSnapshot snap;
  ScanFolder(dir.path() + "/*", true, snap);
  // Neither symlink appears, and nothing from below linkdir.d either, so a linked folder is not
  // followed.
  EXPECT_EQ(keysOf(snap.files),
            (std::set<std::string>{dir / "kept.txt", dir / "hidden.txt", dir / "readonly.txt",
                                   dir / "notes.d/README", dir / "desktop.ini.txt.d/x", dir / "plain/README",
                                   dir / "Makefile", dir / "a~b.txt"}));
  EXPECT_EQ(keysOf(snap.folders),
            (std::set<std::string>{dir / "notes.d", dir / "desktop.ini.txt.d", dir / "plain"}));
}

TEST(IsIgnoredFileNameTest, TildeAtTheStartAndDesktopIniInAnyCase) {
  const struct {
    const char* name;
    bool ignored;
  } cases[] = {
      {"~lock.txt", true}, {"~", true},          {"~$draft.docx", true}, {"desktop.ini", true},
      {"DESKTOP.INI", true}, {"Desktop.Ini", true}, {"a~b.txt", false},
      {"desktop.ini.txt", false}, {"my desktop.ini", false}, {"README", false}, {"Makefile", false},
      {".hidden", false},
  };
  // The name alone decides: a "~" counts only as the first character, and "desktop.ini" only as
  // the whole name.
  for (const auto& c : cases) EXPECT_EQ(IsIgnoredFileName(c.name), c.ignored) << '"' << c.name << '"';
}

TEST(ScanFolderTest, BusyAndUnreadableFilesAreNotReady) {
  TempDir dir;
  writeFile(dir / "download.bin");
  writeFile(dir / "locked.bin");
  ASSERT_EQ(::chmod((dir / "locked.bin").c_str(), 0), 0);
  // A process that reads despite mode 0, as root does, would see the file as readable, so the
  // not-ready expectation below is applied only otherwise.
  const bool rootReadsAnyway = ::access((dir / "locked.bin").c_str(), R_OK) == 0;
  writeFile(dir / "plain.bin");
  BusyPaths busy;
  busy.SetBusy(dir / "download.bin", true);
  FolderSnapshot snap;
  // nullptr leaves the unlisted-folder report unused; the busy set is consulted per file.
  ScanFolder(dir.path() + "/*", true, snap, nullptr, &busy);
  ASSERT_EQ(snap.files.count(dir / "download.bin"), 1u);
  // A busy file is still recorded, only flagged not ready.
  EXPECT_FALSE(snap.files[dir / "download.bin"].ready);
  // The identity is known all the same.
  EXPECT_EQ(snap.files[dir / "download.bin"].identity, test::identityOf(dir / "download.bin"));
  ASSERT_EQ(snap.files.count(dir / "locked.bin"), 1u);
  if (!rootReadsAnyway) {
    EXPECT_FALSE(snap.files[dir / "locked.bin"].ready);
  }
  EXPECT_TRUE(snap.files[dir / "plain.bin"].ready);

  // Busy paths belong to the set that was handed over: without it, or once
  // the path is no longer busy, the file is ready.
  FolderSnapshot without;
  ScanFolder(dir.path() + "/*", true, without);
  // With no busy set handed over, the same file is ready.
  EXPECT_TRUE(without.files[dir / "download.bin"].ready);
  busy.SetBusy(dir / "download.bin", false);
  FolderSnapshot after;
  ScanFolder(dir.path() + "/*", true, after, nullptr, &busy);
  EXPECT_TRUE(after.files[dir / "download.bin"].ready);
}

// A rescan that takes the files the previous snapshot vouches for without
// opening them records exactly what a scan that opens every file records,
// whatever happened to each file since the previous snapshot was taken.
TEST(ScanFolderTest, RescanWithPreviousSnapshotEqualsAFullScan) {
  TempDir dir;
  const char* names[] = {"same.txt",         "rewritten.txt",     "time-set-back.txt", "replaced.txt",
                         "now-temporary.txt", "now-system.txt",   "now-hidden.txt",    "now-readonly.txt",
                         "now-unreadable.txt", "now-busy.txt",    "was-busy.txt",      "now-link.txt",
                         "now-fifo.txt",      "removed.txt",      "sub/same.txt",      "sub/deep/rewritten.txt"};
  // Every file starts with the same four bytes, so later rewrites of the same size leave the size
  // unchanged.
  for (const char* name : names) writeFile(dir / name, "four");
  BusyPaths busy;
  busy.SetBusy(dir / "was-busy.txt", true);
  FolderSnapshot previous;
  ScanFolder(dir.path() + "/*", true, previous, nullptr, &busy);
  // The previous snapshot must hold this file not ready, so the rescan cannot vouch for it once it
  // is no longer busy.
  ASSERT_FALSE(previous.files[dir / "was-busy.txt"].ready);
  busy.SetBusy(dir / "was-busy.txt", false);

  const FileIdentity before = test::identityOf(dir / "time-set-back.txt");
  writeFile(dir / "rewritten.txt", "FOUR");  // the same size
  writeFile(dir / "sub/deep/rewritten.txt", "FOUR");
  writeFile(dir / "time-set-back.txt", "FOUR");
  // The write time is split back into seconds and nanoseconds, e.g. 1650000000123456789 gives
  // 1650000000 and 123456789; even so, the full scan below expects another identity, so restoring
  // size and write time alone must not make a rescan trust the old state.
  test::setWriteTime(dir / "time-set-back.txt", before.mtimeNs / 1000000000, before.mtimeNs % 1000000000);
  const FileIdentity original = test::identityOf(dir / "replaced.txt");
  ::unlink((dir / "replaced.txt").c_str());
  writeFile(dir / "replaced.txt", "four");
  // Same content and same write time on a new file: the identity must still differ from the
  // recorded one.
  test::setWriteTime(dir / "replaced.txt", original.mtimeNs / 1000000000, original.mtimeNs % 1000000000);
  ASSERT_TRUE(setFileAttributes(dir / "now-temporary.txt", kFileAttributeTemporary));
  ASSERT_TRUE(setFileAttributes(dir / "now-system.txt", kFileAttributeSystem));
  ASSERT_TRUE(setFileAttributes(dir / "now-hidden.txt", kFileAttributeHidden));
  ASSERT_EQ(::chmod((dir / "now-readonly.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir / "now-unreadable.txt").c_str(), 0), 0);
  busy.SetBusy(dir / "now-busy.txt", true);
  ::unlink((dir / "now-link.txt").c_str());
  // A relative target, resolved against the link's folder.
  ASSERT_EQ(::symlink("same.txt", (dir / "now-link.txt").c_str()), 0);
  ::unlink((dir / "now-fifo.txt").c_str());
  ASSERT_EQ(::mkfifo((dir / "now-fifo.txt").c_str(), 0600), 0);
  ::unlink((dir / "removed.txt").c_str());
  writeFile(dir / "new.txt", "four");

  FolderSnapshot full;
  ScanFolder(dir.path() + "/*", true, full, nullptr, &busy);
  FolderSnapshot rescanned;
  // The previous snapshot comes last; the rescan's result must equal the full scan for files,
  // folders and root.
  ScanFolder(dir.path() + "/*", true, rescanned, nullptr, &busy, &previous);
  EXPECT_EQ(rescanned.files, full.files);
  EXPECT_EQ(rescanned.folders, full.folders);
  EXPECT_EQ(rescanned.root, full.root);
  // The cases did happen: what the full scan saw of them.
  EXPECT_EQ(full.files.count(dir / "now-temporary.txt"), 0u);
  EXPECT_EQ(full.files.count(dir / "now-system.txt"), 0u);
  EXPECT_EQ(full.files.count(dir / "now-link.txt"), 0u);
  EXPECT_EQ(full.files.count(dir / "now-fifo.txt"), 0u);
  EXPECT_EQ(full.files.count(dir / "removed.txt"), 0u);
  EXPECT_FALSE(full.files[dir / "now-busy.txt"].ready);
  EXPECT_TRUE(full.files[dir / "was-busy.txt"].ready);
  EXPECT_TRUE(full.files[dir / "new.txt"].ready);
  EXPECT_NE(full.files[dir / "time-set-back.txt"].identity, previous.files[dir / "time-set-back.txt"].identity);
  EXPECT_NE(full.files[dir / "replaced.txt"].identity, previous.files[dir / "replaced.txt"].identity);
  EXPECT_EQ(full.files[dir / "same.txt"], previous.files[dir / "same.txt"]);

  // ListFolder takes previous the same way.
  FolderSnapshot listed, relisted;
  // ListFolder takes the folder itself, not a pattern, and reports success.
  ASSERT_TRUE(ListFolder(dir.path(), listed, &busy));
  ASSERT_TRUE(ListFolder(dir.path(), relisted, &busy, &previous));
  EXPECT_EQ(relisted.files, listed.files);
  EXPECT_EQ(relisted.folders, listed.folders);
}

// Only a ready, not pending, state with the very identity seen now vouches
// for a file. The file here carries the temporary mark, so a scan that opens
// it and reads its marks leaves it out. No scan would have recorded it with
// this identity; the hand-made state with it shows that a vouched-for file
// is indeed not examined again.
TEST(ScanFolderTest, PreviousVouchesOnlyForReadyFilesWithTheSameIdentity) {
  TempDir dir;
  const std::string path = dir / "marked.txt";
  writeFile(path, "content");
  ASSERT_TRUE(setFileAttributes(path, kFileAttributeTemporary));
  const FileIdentity now = test::identityOf(path);
  FileIdentity otherSize = now;
  // Each altered copy differs from the current identity in exactly one field.
  otherSize.size += 1;
  FileIdentity otherChangeTime = now;
  otherChangeTime.ctimeNs -= 1;
  const struct {
    const char* what;
    FileState state;
    bool examined;
  } cases[] = {
      {"not ready then", FileState{now, false, false}, true},
      {"pending", FileState{now, true, true}, true},
      {"another size", FileState{otherSize, true, false}, true},
      {"another change time", FileState{otherChangeTime, true, false}, true},
      {"ready with this identity", FileState{now, true, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FolderSnapshot previous;
    previous.files[path] = c.state;
    FolderSnapshot snap;
    // The file carries the temporary mark, so a scan that examines it leaves it out; finding it
    // recorded proves the previous state was taken as it stood.
    ScanFolder(dir.path() + "/*", true, snap, nullptr, nullptr, &previous);
    // Only the ready, not pending case with the exact current identity keeps the file (count 1);
    // the other four examine it and drop it (count 0).
    EXPECT_EQ(snap.files.count(path), c.examined ? 0u : 1u);
  }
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
  // ListTree applies no name filter, so this "~" file is listed.
  writeFile(d + "/~tilde");  // nothing is skipped here
  ::symlink(d.c_str(), (d + "/loop").c_str());

  std::set<std::string> withFolders;
  // With the flag set, the starting folder and each folder descended into are listed. The hidden
  // folder t and the symlink loop are listed but not entered, so not-listed.txt is absent and the
  // loop does not recurse.
  ListTree(withFolders, d, true);
  EXPECT_EQ(withFolders, (std::set<std::string>{d, d + "/f.txt", d + "/s", d + "/s/inner", d + "/s/deeper",
                                                d + "/s/deeper/x", d + "/t", d + "/~tilde", d + "/loop"}));

  std::set<std::string> filesOnly;
  ListTree(filesOnly, d, false);
  // Without the flag, the folders descended into are dropped, yet t and loop remain, since entries
  // not descended into are listed as leaves.
  EXPECT_EQ(filesOnly, (std::set<std::string>{d + "/f.txt", d + "/s/inner", d + "/s/deeper/x", d + "/t",
                                              d + "/~tilde", d + "/loop"}));
}

}  // namespace
}  // namespace vxa
