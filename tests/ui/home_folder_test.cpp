// The home folder's marks for the file managers: Dolphin's ".directory"
// (merged into what is there), GNOME's "metadata::custom-icon" through GIO
// on a private session bus with the GVfs metadata daemon, the icon file both
// name, and the former "Desktop.ini" going away.
#include "ui/home_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>

#include "platform/file_attributes.h"
#include "support/test_files.h"
#include "ui/product_icon_svg.h"

namespace vxa {
namespace {

// dolphinDirectoryText merges the icon into the existing .directory text. Text without a Desktop
// Entry group gets one appended after a single blank line. In an existing group, the untranslated
// Icon key is set once and every other line is kept, and a missing final newline is added.
TEST(DolphinDirectoryText, SetsTheIconAndKeepsEveryOtherLine) {
  struct Case {
    const char* name;
    std::string existing;
    std::string expected;
  };
  // Several Icon lines in the group collapse into one, placed where the first one stood. Icon[de]
  // and the Icon of other groups stay as they are, and a blank line already at the end is not
  // doubled.
  const Case cases[] = {
      {"no file", "", "[Desktop Entry]\nIcon=/i.svg\n"},
      {"view settings only", "[Dolphin]\nViewMode=1\n", "[Dolphin]\nViewMode=1\n\n[Desktop Entry]\nIcon=/i.svg\n"},
      {"view settings, blank line at the end", "[Dolphin]\nViewMode=1\n\n",
       "[Dolphin]\nViewMode=1\n\n[Desktop Entry]\nIcon=/i.svg\n"},
      {"another icon is replaced in place", "[Desktop Entry]\nIcon=folder-red\nName=Docs\n",
       "[Desktop Entry]\nIcon=/i.svg\nName=Docs\n"},
      {"entry group before another group", "[Desktop Entry]\nName=Docs\n[Dolphin]\nSortRole=size\n",
       "[Desktop Entry]\nName=Docs\nIcon=/i.svg\n[Dolphin]\nSortRole=size\n"},
      {"no newline at the end", "[Desktop Entry]\nName=Docs", "[Desktop Entry]\nName=Docs\nIcon=/i.svg\n"},
      {"translated icon keys and other groups' Icon kept",
       "[Desktop Entry]\nIcon[de]=x\nIcon=a\nIcon=b\n[Other]\nIcon=c\n",
       "[Desktop Entry]\nIcon[de]=x\nIcon=/i.svg\n[Other]\nIcon=c\n"},
      {"already right", "[Desktop Entry]\nIcon=/i.svg\n", "[Desktop Entry]\nIcon=/i.svg\n"},
  };
  // The case name goes with each failure, since all the cases share one test.
  for (const auto& c : cases) EXPECT_EQ(dolphinDirectoryText(c.existing, "/i.svg"), c.expected) << c.name;
}

// The home path and its parents a/b do not exist beforehand; afterwards there is a folder holding
// .directory, and the icon is written to the data folder as nimbrel.svg.
TEST(HomeFolderMarks, NewFolderGetsTheIconFileAndTheDolphinMark) {
  test::TempDir dir;
  const std::string home = dir / "a/b/Nimbrel";
  const HomeFolderMarks marks = customiseHomeFolder(home, dir / "data/nimbrel");

  EXPECT_TRUE(marks.dolphin);
  EXPECT_EQ(marks.iconPath, dir / "data/nimbrel/nimbrel.svg");
  EXPECT_EQ(test::readFile(marks.iconPath), productIconSvg());
  EXPECT_NE(std::string(productIconSvg()).find("<svg"), std::string::npos);
  EXPECT_EQ(test::readFile(home + "/.directory"), "[Desktop Entry]\nIcon=" + marks.iconPath + "\n");
  // A folder customised fresh holds no Desktop.ini content.
  EXPECT_FALSE(test::readFile(home + "/Desktop.ini").size());
  // The folder stays an ordinary writable folder.
  ASSERT_TRUE(test::writeFile(home + "/new.txt", "x"));
  EXPECT_EQ(test::readFile(home + "/new.txt"), "x");

  // Again: nothing changes; a damaged icon file is written anew.
  ASSERT_TRUE(test::writeFile(marks.iconPath, "<svg broken"));
  // A second call leaves .directory as it was and writes the icon file again, because its content
  // no longer matches productIconSvg().
  const HomeFolderMarks again = customiseHomeFolder(home, dir / "data/nimbrel");
  EXPECT_TRUE(again.dolphin);
  EXPECT_EQ(test::readFile(home + "/.directory"), "[Desktop Entry]\nIcon=" + marks.iconPath + "\n");
  EXPECT_EQ(test::readFile(marks.iconPath), productIconSvg());
}

// Only a Desktop.ini holding the earlier version's text is removed, and then the folder loses its
// System attribute too. A user's own file, and the attribute, both stay.
TEST(HomeFolderMarks, TheFormerDesktopIniGoesButAUsersFileStays) {
  struct Case {
    const char* name;
    std::string ini;
    bool removed;
  };
  const Case cases[] = {
      {"written by an earlier version",
       "\t\t[.ShellClassInfo]\r\n\t\tInfoTip=\"Your Nimbrel folder\"\r\n\t\tLabel=\"Corvane Nimbrel\"\r\n\t\tIconIndex=0",
       true},
      {"the user's own", "[.ShellClassInfo]\r\nLocalizedResourceName=My files\r\n", false},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string home = dir / "Nimbrel";
    test::makeFolder(home);
    ASSERT_TRUE(test::writeFile(home + "/Desktop.ini", c.ini));
    // The file and its folder are marked read-only beforehand, yet the removed case expects the
    // file to be gone.
    ASSERT_TRUE(setFileAttributes(home + "/Desktop.ini", kFileAttributeReadOnly | kFileAttributeHidden));
    ASSERT_TRUE(setFileAttributes(home, kFileAttributeReadOnly | kFileAttributeSystem));
    customiseHomeFolder(home, dir / "data");
    EXPECT_EQ(::access((home + "/Desktop.ini").c_str(), F_OK) != 0, c.removed) << c.name;
    uint32_t attributes = 0;
    ASSERT_TRUE(getFileAttributes(home, attributes));
    // The System attribute is cleared exactly when the file was removed.
    EXPECT_EQ((attributes & kFileAttributeSystem) == 0, c.removed) << c.name;
  }
}

TEST(HomeFolderMarks, ADolphinFileWithViewSettingsKeepsThem) {
  test::TempDir dir;
  const std::string home = dir / "Nimbrel";
  test::makeFolder(home);
  // A [Dolphin] group already there is kept word for word, and the Desktop Entry group follows it
  // after a blank line.
  ASSERT_TRUE(test::writeFile(home + "/.directory", "[Dolphin]\nPreviewsShown=true\nTimestamp=2026,12,1\n"));
  const HomeFolderMarks marks = customiseHomeFolder(home, dir / "data");
  EXPECT_EQ(test::readFile(home + "/.directory"),
            "[Dolphin]\nPreviewsShown=true\nTimestamp=2026,12,1\n\n[Desktop Entry]\nIcon=" + marks.iconPath + "\n");
}

// Runs command with sh; its standard output, and its exit status in status.
std::string run(const std::string& command, int& status) {
  std::string out;
  // The unique_ptr closes the pipe with pclose if the function leaves early; release() below hands
  // the pipe over, so pclose runs only once and its status is kept.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  // If popen fails, the output is empty and status keeps whatever value the caller gave it.
  if (!pipe) return out;
  std::array<char, 512> buffer;
  // Chunks of up to 512 bytes are appended until fread returns 0 at the end of the output.
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  // status is the raw wait status from pclose, so 0 means the command exited with 0.
  status = ::pclose(pipe.release());
  return out;
}

// GNOME Files reads the icon from the GVfs metadata store: set it in one
// session, read it back in another (the store keeps it on disk).
TEST(HomeFolderMarks, GnomeFilesReadsTheIconBackFromTheMetadataStore) {
  // The test is skipped, not failed, when the session bus launcher or the metadata daemon is
  // missing at these paths.
  if (::access("/usr/bin/dbus-run-session", X_OK) != 0 || ::access("/usr/libexec/gvfsd-metadata", X_OK) != 0)
    GTEST_SKIP() << "needs dbus-run-session and the GVfs metadata daemon (apt-get install dbus-daemon gvfs-daemons)";
  test::TempDir dir;
  const std::string home = dir / "Nimbrel";
  test::makeFolder(home);
  // Unsetting DBUS_SESSION_BUS_ADDRESS keeps the probe off any bus already running, and
  // XDG_DATA_HOME points GVfs's data into the temporary folder, so runs do not touch the user's
  // store.
  const std::string env = "env -u DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME='" + dir.path() + "/share' ";
  // VXA_GNOME_ICON_PROBE is a macro holding the probe program's path.
  const std::string probe = std::string(VXA_GNOME_ICON_PROBE);
  const std::string uri = "file://" + dir.path() + "/share/nimbrel/nimbrel.svg";

  int status = -1;
  // The first get shows that the fresh store holds no icon, so the later get can only see what the
  // set wrote.
  EXPECT_EQ(run(env + "dbus-run-session -- '" + probe + "' get '" + home + "'", status), "none\n");
  EXPECT_EQ(run(env + "dbus-run-session -- '" + probe + "' set '" + home + "' '" + uri + "'", status), "set\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run(env + "dbus-run-session -- '" + probe + "' get '" + home + "'", status), uri + "\n");

  // Without a metadata store GIO refuses, and nothing breaks.
  EXPECT_EQ(run("env -u DBUS_SESSION_BUS_ADDRESS GIO_USE_VFS=local '" + probe + "' set '" + home + "' '" + uri + "'",
                status).rfind("error: ", 0),
            0u);
}

}  // namespace
}  // namespace vxa
