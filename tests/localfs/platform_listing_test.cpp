// The platform pieces under the local file model: listing with attributes
// and times, the stored marks, file times, and the pollable event.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "localfs_test_support.h"
#include "platform/directory_reader.h"
#include "platform/file_attributes.h"
#include "platform/file_time.h"
#include "platform/pollable_event.h"

namespace vxa {
namespace {

using test::TempDir;
using test::writeFile;

// Lists a folder into a map keyed by entry name, including "." and "..". If two entries share a
// name, the later one wins. A reader that ends in failure records a non-fatal failure but still
// returns the partial map, so the calling test can go on.
std::map<std::string, DirectoryEntry> listAll(const std::string& folder) {
  std::map<std::string, DirectoryEntry> out;
  DirectoryReader reader(folder);
  DirectoryEntry e;
  while (reader.next(e)) out[e.name] = e;
  EXPECT_FALSE(reader.failed());
  return out;
}

// The conversion counts 100-nanosecond units since 1601 and splits them into low and high 32-bit
// halves. In the check with 1 s and 250 ns, one second adds 10,000,000 units and 250 ns gives 2
// units, so anything below 100 ns is dropped. The round trip at 123456700 ns is exact because that
// value is a multiple of 100.
TEST(FileTimeTest, ConvertsToHundredNanosecondsSince1601) {
  // 1970-01-01 is 116444736000000000 units after 1601-01-01.
  const FileTime epoch = fileTimeFromUnix(0, 0);
  EXPECT_EQ(epoch.value(), 116444736000000000ULL);
  EXPECT_EQ(epoch.low, static_cast<uint32_t>(116444736000000000ULL));
  EXPECT_EQ(epoch.high, static_cast<uint32_t>(116444736000000000ULL >> 32));
  EXPECT_EQ(fileTimeFromUnix(1, 250).value(), 116444736000000000ULL + 10000000ULL + 2ULL);
  int64_t s = 0, ns = 0;
  fileTimeToUnix(fileTimeFromUnix(1700000000, 123456700), s, ns);
  EXPECT_EQ(s, 1700000000);
  EXPECT_EQ(ns, 123456700);
  // Nothing real ever converts to the reserved "not readable" value 0.
  EXPECT_FALSE(fileTimeFromUnix(-kSecondsFrom1601To1970, 0).isZero());
  // A time five seconds before 1601 is negative in these units, and it must not come out as the
  // reserved zero either.
  EXPECT_FALSE(fileTimeFromUnix(-kSecondsFrom1601To1970 - 5, 0).isZero());
}

// Builds one entry of each kind the reader tells apart: a 5-byte regular file, a file made
// read-only through mode 0444, a folder, a link to a file, a link to a folder and a fifo.
TEST(DirectoryReaderTest, ReportsAttributesTimesAndSizes) {
  TempDir dir;
  writeFile(dir / "plain.txt", "12345");
  writeFile(dir / "locked.txt");
  ::chmod((dir / "locked.txt").c_str(), 0444);
  test::makeFolder(dir / "sub");
  ::symlink("plain.txt", (dir / "link.txt").c_str());
  ::symlink("sub", (dir / "linkdir").c_str());
  ::mkfifo((dir / "fifo").c_str(), 0600);
  // Half a second past a whole second, so the sub-second part is checked too. The identity expects
  // 1600000000 × 10^9 + 500000000 = 1600000000500000000 ns.
  test::setWriteTime(dir / "plain.txt", 1600000000, 500000000);

  auto entries = listAll(dir.path());
  ASSERT_EQ(entries.count("."), 1u);
  ASSERT_EQ(entries.count(".."), 1u);
  EXPECT_EQ(entries["plain.txt"].attributes, kFileAttributeNormal);
  EXPECT_EQ(entries["plain.txt"].size, 5u);
  EXPECT_EQ(entries["plain.txt"].lastWriteTime, fileTimeFromUnix(1600000000, 500000000));
  // The identity change detection relies on: to the nanosecond, with the
  // inode and change time, for files and folders alike.
  EXPECT_EQ(entries["plain.txt"].identity, test::identityOf(dir / "plain.txt"));
  EXPECT_EQ(entries["plain.txt"].identity.size, 5);
  EXPECT_EQ(entries["plain.txt"].identity.mtimeNs, 1600000000500000000LL);
  EXPECT_NE(entries["plain.txt"].identity.inode, 0u);
  EXPECT_NE(entries["plain.txt"].identity.ctimeNs, 0);
  EXPECT_EQ(entries["sub"].identity.inode, test::inodeOf(dir / "sub"));
  EXPECT_NE(entries["sub"].identity.inode, entries["plain.txt"].identity.inode);
  // No mark was stored on locked.txt, so read-only here comes from its mode bits alone.
  EXPECT_EQ(entries["locked.txt"].attributes, kFileAttributeReadOnly);
  EXPECT_EQ(entries["sub"].attributes, kFileAttributeDirectory);
  // Links (to files or folders) and special files are system entries.
  EXPECT_EQ(entries["link.txt"].attributes, kFileAttributeSystem);
  EXPECT_EQ(entries["linkdir"].attributes, kFileAttributeSystem);
  EXPECT_EQ(entries["fifo"].attributes, kFileAttributeSystem);

  // Checking readability opens regular files only, and never through a link.
  DirectoryReader reader(dir.path(), true);
  // The second argument asks the reader to check readability. This listing must agree with the
  // plain one on times and identity, so the check adds a flag without changing anything else.
  std::map<std::string, DirectoryEntry> checked;
  for (DirectoryEntry e; reader.next(e);) checked[e.name] = e;
  EXPECT_TRUE(checked["plain.txt"].readable);
  // Mode 0444 still allows reading, so a read-only file counts as readable.
  EXPECT_TRUE(checked["locked.txt"].readable);
  EXPECT_FALSE(checked["link.txt"].readable);
  EXPECT_FALSE(checked["fifo"].readable);
  // Folders are never reported readable, even with the check on.
  EXPECT_FALSE(checked["sub"].readable);
  EXPECT_EQ(checked["plain.txt"].lastWriteTime, entries["plain.txt"].lastWriteTime);
  EXPECT_EQ(checked["plain.txt"].identity, entries["plain.txt"].identity);
  EXPECT_EQ(checked["link.txt"].attributes, kFileAttributeSystem);
}

// The known-file test is asked about regular files only, with the identity
// the file has now; what it vouches for is reported readable without being
// opened (so its marks stay unread), everything else is examined as usual.
TEST(DirectoryReaderTest, AsksAboutRegularFilesOnlyAndSkipsWhatIsVouchedFor) {
  TempDir dir;
  writeFile(dir / "vouched.txt", "12345");
  writeFile(dir / "marked.txt");
  // Only marked.txt carries a stored mark, so only its entry can show whether marks were read.
  ASSERT_TRUE(setFileAttributes(dir / "marked.txt", kFileAttributeHidden));
  writeFile(dir / "readonly.txt");
  ::chmod((dir / "readonly.txt").c_str(), 0444);
  test::makeFolder(dir / "sub");
  ::symlink("vouched.txt", (dir / "link.txt").c_str());
  ::mkfifo((dir / "fifo").c_str(), 0600);

  std::map<std::string, FileIdentity> asked;
  // The callback records each name with the identity it was handed and vouches for every file
  // except marked.txt. Because it writes into a map, a name asked twice would show up only once.
  DirectoryReader reader(dir.path(), true, [&](std::string_view name, const FileIdentity& identity) {
    asked[std::string(name)] = identity;
    return name != "marked.txt";
  });
  std::map<std::string, DirectoryEntry> seen;
  for (DirectoryEntry e; reader.next(e);) seen[e.name] = e;
  EXPECT_FALSE(reader.failed());

  // Exactly the three regular files reach the callback. The folder, the link and the fifo are
  // never asked about.
  EXPECT_EQ(asked.size(), 3u);
  for (const char* name : {"vouched.txt", "marked.txt", "readonly.txt"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(asked.count(name), 1u);
    // The identity handed to the callback is the file's current one on disk, and it is the same
    // identity the entry reports.
    EXPECT_EQ(asked[name], test::identityOf(dir / name));
    EXPECT_EQ(seen[name].identity, asked[name]);
    // All three are readable: the vouched ones without being opened, and marked.txt because it was
    // opened.
    EXPECT_TRUE(seen[name].readable);
  }
  EXPECT_TRUE(seen["vouched.txt"].vouched);
  EXPECT_EQ(seen["vouched.txt"].attributes, kFileAttributeNormal);
  EXPECT_EQ(seen["vouched.txt"].size, 5u);
  // readonly.txt is vouched for and still reported read-only, so the read-only flag does not
  // depend on opening the file.
  EXPECT_EQ(seen["readonly.txt"].attributes, kFileAttributeReadOnly);
  // Not vouched for: opened, and its marks read.
  EXPECT_FALSE(seen["marked.txt"].vouched);
  EXPECT_EQ(seen["marked.txt"].attributes, kFileAttributeHidden);
  EXPECT_EQ(seen["sub"].attributes, kFileAttributeDirectory);
  EXPECT_EQ(seen["link.txt"].attributes, kFileAttributeSystem);
  EXPECT_FALSE(seen["link.txt"].readable);
  EXPECT_EQ(seen["fifo"].attributes, kFileAttributeSystem);
  EXPECT_FALSE(seen["fifo"].readable);
}

// A missing folder leaves the reader closed and failed, and next() returns false at once. A loop
// over next() therefore looks just like an empty listing, and only failed() tells the two apart.
TEST(DirectoryReaderTest, MissingFolderFailsToOpen) {
  TempDir dir;
  DirectoryReader reader(dir / "absent");
  EXPECT_FALSE(reader.isOpen());
  EXPECT_TRUE(reader.failed());
  DirectoryEntry e;
  EXPECT_FALSE(reader.next(e));
}

// Each case stores a set of marks and reads them back. The cases run in order on the same two
// paths, so each set replaces the previous one: setting Normal after ReadOnly|Hidden reads back as
// Normal alone. On a folder the Directory flag is always added when read, without ever being set.
TEST(FileAttributesTest, MarksAreStoredAndReadBack) {
  TempDir dir;
  writeFile(dir / "f.txt");
  test::makeFolder(dir / "d");
  struct Case {
    std::string path;
    uint32_t set;
    uint32_t expected;
  } cases[] = {
      {dir / "f.txt", kFileAttributeHidden, kFileAttributeHidden},
      {dir / "f.txt", kFileAttributeSystem | kFileAttributeTemporary,
       kFileAttributeSystem | kFileAttributeTemporary},
      {dir / "f.txt", kFileAttributeReadOnly | kFileAttributeHidden,
       kFileAttributeReadOnly | kFileAttributeHidden},
      {dir / "f.txt", kFileAttributeNormal, kFileAttributeNormal},
      {dir / "d", kFileAttributeReadOnly | kFileAttributeSystem,
       kFileAttributeDirectory | kFileAttributeReadOnly | kFileAttributeSystem},
      {dir / "d", kFileAttributeNormal, kFileAttributeDirectory},
  };
  for (const auto& c : cases) {
    std::string err;
    // err is filled only on failure and is streamed into the assertion message.
    ASSERT_TRUE(setFileAttributes(c.path, c.set, &err)) << err;
    uint32_t got = 0;
    ASSERT_TRUE(getFileAttributes(c.path, got));
    EXPECT_EQ(got, c.expected) << c.path << " set " << c.set;
  }
}

// Read-only on a file clears all three write bits (mask 0222), while a folder keeps its owner
// write bit (0200). On the folder the flag is held only in the stored attribute that is read next.
TEST(FileAttributesTest, ReadOnlyFileLosesWriteBitsButAFolderNeverDoes) {
  TempDir dir;
  writeFile(dir / "f.txt");
  test::makeFolder(dir / "d");
  ASSERT_TRUE(setFileAttributes(dir / "f.txt", kFileAttributeReadOnly));
  ASSERT_TRUE(setFileAttributes(dir / "d", kFileAttributeReadOnly));
  struct stat st;
  ASSERT_EQ(::stat((dir / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(::stat((dir / "d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0200, 0200u);
  // The mark is the text form other readers of the attribute understand.
  char value[32] = {};
  // value is zero-filled, so the stored text compares as a C string whether or not a terminator
  // was stored with it.
  const ssize_t n = ::getxattr((dir / "d").c_str(), "user.DOSATTRIB", value, sizeof value);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(value, "0x1");

  // Setting Normal gives the file its owner write bit back.
  ASSERT_TRUE(setFileAttributes(dir / "f.txt", kFileAttributeNormal));
  ASSERT_EQ(::stat((dir / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0200, 0200u);
}

// Setting marks through a link fails with a message, and a missing path fails for both setting and
// reading.
TEST(FileAttributesTest, LinksAndMissingPathsAreRefused) {
  TempDir dir;
  writeFile(dir / "f.txt");
  ::symlink("f.txt", (dir / "l.txt").c_str());
  std::string err;
  EXPECT_FALSE(setFileAttributes(dir / "l.txt", kFileAttributeHidden, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(setFileAttributes(dir / "none.txt", kFileAttributeHidden, &err));
  uint32_t attrs = 0;
  EXPECT_FALSE(getFileAttributes(dir / "none.txt", attrs));
  // The link's target was not touched.
  ASSERT_TRUE(getFileAttributes(dir / "f.txt", attrs));
  // The target still reads back as Normal.
  EXPECT_EQ(attrs, kFileAttributeNormal);
}

TEST(FileAttributesTest, OtherBitsOfAForeignMarkSurvive) {
  TempDir dir;
  writeFile(dir / "f.txt");
  // A value left by another tool, with the archive bit and a binary tail.
  const char foreign[] = "0x20\0\x03\x00\x03\x00";
  // sizeof foreign - 1 drops only the literal's own final NUL, so every byte listed, including the
  // inner NUL and the tail, is stored.
  ASSERT_EQ(::setxattr((dir / "f.txt").c_str(), "user.DOSATTRIB", foreign, sizeof foreign - 1, 0), 0);
  ASSERT_TRUE(setFileAttributes(dir / "f.txt", kFileAttributeHidden));
  char value[32] = {};
  ASSERT_GT(::getxattr((dir / "f.txt").c_str(), "user.DOSATTRIB", value, sizeof value), 0);
  // The text part keeps the foreign bit and gains the hidden mark.
  EXPECT_STREQ(value, "0x22");
  uint32_t attrs = 0;
  ASSERT_TRUE(getFileAttributes(dir / "f.txt", attrs));
  // Reading back reports Hidden alone: the foreign bit stays on disk but is not among the flags
  // returned.
  EXPECT_EQ(attrs, kFileAttributeHidden);
}

// waitForReadable returns the index of the first readable descriptor in list order, or -1 when the
// timeout passes. A zero timeout turns it into a single poll.
TEST(PollableEventTest, FirstReadableInListOrderWins) {
  PollableEvent a, b;
  ASSERT_TRUE(a.valid() && b.valid());
  EXPECT_EQ(waitForReadable({a.fd(), b.fd()}, std::chrono::milliseconds(0)), -1);
  ASSERT_TRUE(b.set());
  EXPECT_EQ(waitForReadable({a.fd(), b.fd()}, std::chrono::milliseconds(0)), 1);
  ASSERT_TRUE(a.set());
  // Without a timeout argument the call returns as soon as one descriptor is readable. Here both
  // are, so a wins with index 0.
  EXPECT_EQ(waitForReadable({a.fd(), b.fd()}), 0);
  // consume() reports true once for a pending set and false when nothing is pending.
  EXPECT_TRUE(a.consume());
  EXPECT_FALSE(a.consume());
  // b was never consumed, so it is still readable and now comes first.
  EXPECT_EQ(waitForReadable({a.fd(), b.fd()}), 1);
}

}  // namespace
}  // namespace vxa
