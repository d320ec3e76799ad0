/*
 * Checks that QueueFolderContents walks a folder tree and reports each kept file or folder through
 * the callback as an add event with no second path. Each folder comes before its contents.
 * desktop.ini in any letter case, .directory, files whose names begin with "~", and symbolic links
 * are skipped. The root itself is not reported.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "sync/send_file_event.h"
#include "test_support.h"

namespace vxa {
namespace {

TEST(QueueFolderContentsTest, FoldersComeBeforeTheirContentsAndSkippedNamesStayOut) {
  test::TempFolder dir;
  const std::string root = dir / "home";
  test::writeFile(root + "/a.txt", "a");
  test::writeFile(root + "/desktop.ini", "skip");
  test::writeFile(root + "/Desktop.INI", "skip");
  test::writeFile(root + "/Sub/.directory", "[Dolphin]\nViewMode=1\n");
  test::writeFile(root + "/~lock.txt", "skip");
  // The "~" prefix skips only files, so this folder and its file are still queued.
  test::writeFile(root + "/~Temp/inner.txt", "folders pass whatever their name");
  test::writeFile(root + "/Sub/Deeper/b.txt", "b");
  ASSERT_EQ(::symlink("/etc", (root + "/link").c_str()), 0);  // links count as system

  std::vector<FileEvent> events;
  QueueFolderContents(root, [&](FileEvent e) { events.push_back(std::move(e)); });

  // indexOf returns the position of the matching event with an empty second path, or -1 when there
  // is none.
  auto indexOf = [&](const std::string& path, int32_t kind) {
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i].path == path && events[i].kind == kind && events[i].secondPath.empty()) return int(i);
    return -1;
  };
  // The six events are a.txt, ~Temp, ~Temp/inner.txt, Sub, Sub/Deeper and Sub/Deeper/b.txt.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_GE(indexOf(root + "/a.txt", FileEventKind::AddFile), 0);
  const int temp = indexOf(root + "/~Temp", FileEventKind::AddFolder);
  const int tempInner = indexOf(root + "/~Temp/inner.txt", FileEventKind::AddFile);
  const int sub = indexOf(root + "/Sub", FileEventKind::AddFolder);
  const int deeper = indexOf(root + "/Sub/Deeper", FileEventKind::AddFolder);
  const int b = indexOf(root + "/Sub/Deeper/b.txt", FileEventKind::AddFile);
  ASSERT_TRUE(temp >= 0 && tempInner >= 0 && sub >= 0 && deeper >= 0 && b >= 0);
  EXPECT_LT(temp, tempInner);
  EXPECT_LT(sub, deeper);
  EXPECT_LT(deeper, b);
  EXPECT_EQ(indexOf(root + "/link", FileEventKind::AddFile), -1);
  EXPECT_EQ(indexOf(root + "/link", FileEventKind::AddFolder), -1);
}

}  // namespace
}  // namespace vxa
