// A listing that checks readability tells the same as the kernel does when
// the file is opened for reading, for the reader's own files (decided from
// the permission bits, without an open) and for other users' files.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/directory_reader.h"
#include "platform/file_attributes.h"
#include "support/test_files.h"

namespace vxa::test {
namespace {

constexpr uid_t kNobody = 65534;

struct Case {
  const char* name;
  bool own;  // owned by the reading user
  mode_t mode;
  bool readable;
};

// The owner's bits decide for the owner even where others may read.
const std::vector<Case> kCases = {
    {"own-0600", true, 0600, true},    {"own-0400", true, 0400, true},     {"own-0200", true, 0200, false},
    {"own-0000", true, 0000, false},   {"own-0044", true, 0044, false},    {"others-0644", false, 0644, true},
    {"others-0604", false, 0604, true}, {"others-0640", false, 0640, false}, {"others-0600", false, 0600, false},
};

// Lists folder and returns, per case name, the listing's readable flag, or
// -1 where the kernel's open disagrees with it or with the case, -2 for a
// missing entry.
std::map<std::string, int> check(const std::string& folder) {
  std::map<std::string, int> result;
  DirectoryReader reader(folder, true);
  DirectoryEntry e;
  std::map<std::string, bool> listed;
  while (reader.next(e)) listed[e.name] = e.readable;
  for (const Case& c : kCases) {
    const auto it = listed.find(c.name);
    if (it == listed.end()) {
      result[c.name] = -2;
      continue;
    }
    const int fd = ::open((folder + "/" + c.name).c_str(), O_RDONLY | O_CLOEXEC);
    const bool kernel = fd >= 0;
    if (fd >= 0) ::close(fd);
    result[c.name] = (kernel == it->second && it->second == c.readable) ? it->second : -1;
  }
  return result;
}

TEST(DirectoryReaderTest, ReadableTellsWhatTheKernelAllows) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const bool root = ::geteuid() == 0;
  // As root the reading runs as the user nobody, who owns the "own" files;
  // otherwise only the own cases can be made.
  for (const Case& c : kCases) {
    if (!c.own && !root) continue;
    writeFile(dir / c.name, "x");
    if (root && c.own) {
      ASSERT_EQ(::chown((dir / c.name).c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod((dir / c.name).c_str(), c.mode), 0);
  }
  if (!root) {
    for (const auto& [name, seen] : check(dir.path()))
      if (std::string(name).starts_with("own")) {
        EXPECT_GE(seen, 0) << name;
      }
    return;
  }
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(20);
    std::string out;
    for (const auto& [name, seen] : check(dir.path())) out += name + "=" + std::to_string(seen) + "\n";
    const bool written = ::write(pipeFds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(written ? 0 : 21);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "20: cannot become nobody, 21: cannot report";
  // check() reports in name order, the table is in its own order.
  std::map<std::string, std::string> sorted;
  for (const Case& c : kCases) sorted[c.name] = std::string(c.name) + "=" + (c.readable ? "1" : "0") + "\n";
  std::string expected;
  for (const auto& [name, line] : sorted) expected += line;
  EXPECT_EQ(text, expected) << "-1: the listing disagrees with the kernel or the case";
}

// Marks are read in the listed folder where the kernel offers that, else by
// the entry's path: both ways read the same, in a folder and at the root of
// a path that ends in the separator.
TEST(DirectoryReaderTest, MarksReadTheSameInTheFolderAndByPath) {
  TempDir dir;
  writeFile(dir / "plain.txt", "p");
  writeFile(dir / "hidden.txt", "h");
  writeFile(dir / "system.txt", "s");
  writeFile(dir / "temporary.txt", "t");
  makeFolder(dir / "Marked");
  ASSERT_TRUE(setFileAttributes(dir / "hidden.txt", kFileAttributeHidden));
  ASSERT_TRUE(setFileAttributes(dir / "system.txt", kFileAttributeSystem));
  ASSERT_TRUE(setFileAttributes(dir / "temporary.txt", kFileAttributeTemporary));
  ASSERT_TRUE(setFileAttributes(dir / "Marked", kFileAttributeDirectory | kFileAttributeHidden));
  auto marks = [](const std::string& folder) {
    std::map<std::string, uint32_t> out;
    DirectoryReader reader(folder, true);
    DirectoryEntry e;
    while (reader.next(e))
      if (e.name != "." && e.name != "..") out[e.name] = e.attributes;
    return out;
  };
  const std::map<std::string, uint32_t> expected = {
      {"plain.txt", kFileAttributeNormal},     {"hidden.txt", kFileAttributeHidden},
      {"system.txt", kFileAttributeSystem},    {"temporary.txt", kFileAttributeTemporary},
      {"Marked", kFileAttributeDirectory | kFileAttributeHidden},
  };
  EXPECT_EQ(marks(dir.path()), expected);
  EXPECT_EQ(marks(dir.path() + "/"), expected);
  SetFolderRelativeMarksRefusedForTesting(true);
  EXPECT_EQ(marks(dir.path()), expected);
  EXPECT_EQ(marks(dir.path() + "/"), expected);
  SetFolderRelativeMarksRefusedForTesting(false);
}

}  // namespace
}  // namespace vxa::test
