/*
 * Checks that customiseHomeFolder creates the home folder together with its missing parents and
 * writes a Desktop.ini file into it. The test splits the file on CRLF and compares it line by line
 * with an expected list. The tool-tip line is copied from the file itself and checked only for its
 * prefix and closing quote. It then checks the attribute bits on the folder and on the file, and
 * shows that a second call with another program path overwrites the read-only file.
 */
#include "ui/home_folder.h"

#include <gtest/gtest.h>

#include "platform/file_attributes.h"
#include "test_support.h"

namespace vxa {
namespace {

std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each "\r\n" ends a line, and start moves past the two-byte separator, so "a\r\nb" yields "a"
  // and then "b".
  for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
    lines.push_back(text.substr(start, pos - start));
  // The text after the last separator is always kept, so text ending in "\r\n" gains an empty last
  // line and makes the size check below fail.
  lines.push_back(text.substr(start));
  return lines;
}

TEST(HomeFolderTest, FolderAndParentsAreCreatedWithTheCustomisationFile) {
  test::TempFolder dir;
  const std::string home = dir / "a/b/Corvane Nimbrel";
  customiseHomeFolder(home, "/opt/vxa/bin/vxa");

  const std::string text = test::readFile(home + "/Desktop.ini");
  const std::vector<std::string> lines = splitCrLf(text);
  const std::string guid = "{BE098140-A513-11D0-A3A4-00C04FD706EC}";
  const std::vector<std::string> expected = {
      "[.ShellClassInfo]",
      lines.size() > 1 ? lines[1].substr(2) : "",  // the tool-tip sentence, checked below
      "IconFile=\"/opt/vxa/bin/vxa\"",
      "ConfirmFileOp=\"1\"",
      "NoSharing=\"1\"",
      "Icon=\"/opt/vxa/bin/vxa\"",
      "Label=\"Corvane Nimbrel\"",
      "IconIndex=0",
      "",
      "[ExtShellFolderViews]",
      guid + "=" + guid,
      "",
      "[" + guid + "]",
      "Attributes=1",
      "IconArea_Image=\"/opt/vxa/bin/utils/sync_engine_bg.jpg\"",
  };
  // This is an assertion rather than an expectation, so the loop below never indexes past
  // expected.
  ASSERT_EQ(lines.size(), expected.size()) << text;
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].substr(0, 2), "\t\t") << "line " << i + 1;
    EXPECT_EQ(lines[i].substr(2), expected[i]) << "line " << i + 1;
  }
  // rfind starting at position 0 only matches at the start, so this is a prefix test.
  EXPECT_EQ(lines[1].rfind("\t\tInfoTip=\"", 0), 0u);
  EXPECT_EQ(lines[1].back(), '"');
  EXPECT_NE(text.back(), '\n');

  uint32_t folder = 0, ini = 0;
  ASSERT_TRUE(getFileAttributes(home, folder));
  ASSERT_TRUE(getFileAttributes(home + "/Desktop.ini", ini));
  // The mask keeps only the tested bits, so any other attribute the folder carries, such as the
  // directory bit, does not matter.
  EXPECT_EQ(folder & (kFileAttributeReadOnly | kFileAttributeSystem),
            kFileAttributeReadOnly | kFileAttributeSystem);
  EXPECT_EQ(ini & (kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem),
            kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem);
  // The folder stays usable: the engine writes into it.
  test::writeFile(home + "/new.txt", "x");
  EXPECT_EQ(test::readFile(home + "/new.txt"), "x");

  // Customising again replaces the read-only file.
  customiseHomeFolder(home, "/other/vxa");
  EXPECT_NE(test::readFile(home + "/Desktop.ini").find("IconFile=\"/other/vxa\""), std::string::npos);
}

}  // namespace
}  // namespace vxa
