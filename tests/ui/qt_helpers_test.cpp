// Path compaction for the Message dialog and the home directory check of the
// Settings dialog.

#include <gtest/gtest.h>

#include <filesystem>

#include "ui/qt/home_directory_check.h"
#include "ui/qt/path_compaction.h"
#include "ui/qt/qt_icon_image.h"
#include "ui_test_support.h"

namespace vxa {
namespace {

TEST(PathCompaction, KeepsTheLastNameAndShortensTheMiddle) {
  struct Case {
    std::string path;
    size_t max;
    std::string expected;
  };
  // A path at or under the limit, 44 characters included, is returned unchanged. Otherwise the
  // front is kept, cut short with "..." and followed by the last name. A last name that is too
  // long by itself, like the 60 n's, is cut to 41 characters plus "...". Text without separators
  // is cut the same way, 17 + 3 = 20.
  const Case cases[] = {
      {"/short/path.txt", 44, "/short/path.txt"},
      {std::string(44, 'a'), 44, std::string(44, 'a')},
      {"/home/user/Documents/Corvane Nimbrel/Projects/2024/report-final.txt", 44,
       "/home/user/Documents/Cor.../report-final.txt"},
      {"/x/" + std::string(60, 'n'), 44, std::string(41, 'n') + "..."},
      {"no separators but far too long for the notice line", 20, "no separators but..."},
      {"/d\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/f", 8, "/d\xC3\xA9.../f"},
  };
  for (const Case& c : cases) EXPECT_EQ(compactPath(c.path, c.max), c.expected) << c.path;
}

TEST(PathCompaction, NeverExceedsTheLimit) {
  const std::string path = "/a/very/long/path/that/does/not/fit/in/the/notice/at/all/vxa";
  // The limits run from 0 to one past the path length. They include limits too small even for
  // "..." and limits where no compaction is needed.
  for (size_t max = 0; max < path.size() + 2; ++max) EXPECT_LE(compactPath(path, max).size(), max) << max;
}

TEST(HomeDirectoryCheck, RefusesFoldersInsideTheProgramOrTheCurrentHome) {
  test::TempDir root;
  const std::string home = root.file("home");
  const std::string install = root.file("install");
  std::filesystem::create_directories(home + "/sub/deeper");
  std::filesystem::create_directories(install + "/bin");
  std::filesystem::create_directories(root.file("other"));
  std::filesystem::create_directory_symlink(home + "/sub", root.file("link-into-home"));
  struct Case {
    std::string chosen;
    bool refused;
  };
  // A chosen folder is refused when it lies strictly inside the current home, or inside or at the
  // install folder. The home itself and its parent are allowed.
  const Case cases[] = {
      {root.file("other"), false},
      {home, false},             // the same folder: nothing changes
      {root.path(), false},      // a parent of the current home
      {home + "/sub", true},
      {home + "/sub/deeper", true},
      {root.file("link-into-home"), true},  // inside through a link
      {root.file("home-2"), false},         // a name that merely starts alike
      {install, true},
      {install + "/bin", true},
  };
  // The link case shows that the chosen path is resolved before comparing. home-2 shows that
  // containment goes by whole path components, not by a string prefix.
  for (const Case& c : cases) {
    EXPECT_EQ(homeDirectoryRefusal(c.chosen, home, install).has_value(), c.refused) << c.chosen;
  }
}

TEST(QtIconFactory, BuiltInSetsAndFilesAtTrayIconSize) {
  test::ensureQtApp();
  QtIconFactory factory;
  struct Case {
    BuiltInIconSet set;
    std::vector<std::string> names;
  };
  // The Startup frames begin with the idle frame, and each sync set has four frames in order.
  const Case cases[] = {
      {BuiltInIconSet::Idle, {"builtin:idle"}},
      {BuiltInIconSet::Startup, {"builtin:idle", "builtin:startup"}},
      {BuiltInIconSet::ServerSync, {"builtin:server-0", "builtin:server-1", "builtin:server-2", "builtin:server-3"}},
      {BuiltInIconSet::ClientSync, {"builtin:client-0", "builtin:client-1", "builtin:client-2", "builtin:client-3"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const auto& icon : factory.builtIn(c.set)) {
      names.push_back(icon->name());
      // The factory hands back base-class pointers. The cast reaches the image and relies on each
      // frame being a QtIconImage.
      EXPECT_EQ(static_cast<const QtIconImage&>(*icon).image().size(), QSize(32, 32)) << icon->name();
    }
    EXPECT_EQ(names, c.names);
  }
  // Frames of one animation differ from each other.
  auto server = factory.builtIn(BuiltInIconSet::ServerSync);
  EXPECT_NE(static_cast<QtIconImage&>(*server[0]).image(), static_cast<QtIconImage&>(*server[1]).image());

  test::TempDir dir;
  QImage big(64, 64, QImage::Format_ARGB32);
  big.fill(Qt::blue);
  ASSERT_TRUE(big.save(QString::fromStdString(dir.file("big.png"))));
  auto loaded = factory.loadFile(dir.file("big.png"));
  // A 64 x 64 file is scaled down to the same 32 x 32 size as the built-in frames.
  EXPECT_EQ(static_cast<QtIconImage&>(*loaded).image().size(), QSize(32, 32));
  // A file that does not load is an empty frame, not a missing one.
  auto missing = factory.loadFile(dir.file("missing.ico"));
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(static_cast<QtIconImage&>(*missing).image().isNull());
}

}  // namespace
}  // namespace vxa
