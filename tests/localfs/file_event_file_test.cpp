/*
 * Tests the queue file of file events: how each event becomes one CRLF-terminated line and is read
 * back, how "-N" removal lines cancel earlier event lines, and how loading skips stray lines and a
 * torn last line and reports both through QueueFileShape. It also tests takeover of a former queue
 * file into the current one, the two queue path helpers, MakeFolderPath and the failure text for
 * each event kind.
 */
#include "localfs/file_event_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "localfs/make_folder_path.h"
#include "localfs_test_support.h"

namespace vxa {
namespace {

using K = FileEventKind;
using test::ev;
using test::readFile;
using test::TempDir;

// An event line is the kind number, a comma, the path, a comma, the old path (empty when absent)
// and a blank before CRLF; a removal line is a minus sign and an event-line index.
TEST(FileEventFileTest, LinesAreWrittenByteForByte) {
  TempDir dir;
  const std::string path = dir / "fileEvents.roo";
  FileEventList queue{ev(K::AddFile, "/h/a.txt"), ev(K::RenameFile, "/h/b.txt", "/h/a.txt"),
                      ev(K::FileNotReady, "/h/n.txt")};
  ASSERT_TRUE(SaveFileEvents(path, queue));
  EXPECT_EQ(readFile(path), "0,/h/a.txt, \r\n7,/h/b.txt,/h/a.txt \r\n9,/h/n.txt, \r\n");
  ASSERT_TRUE(AppendQueueLines(path, FileEventLine(ev(K::RemoveFolder, "/h/d")) + RemovalLine(1), true));
  EXPECT_EQ(readFile(path), "0,/h/a.txt, \r\n7,/h/b.txt,/h/a.txt \r\n9,/h/n.txt, \r\n3,/h/d, \r\n-1\r\n");
  // Saving an empty list leaves an empty file rather than deleting it.
  ASSERT_TRUE(SaveFileEvents(path, {}));
  EXPECT_EQ(readFile(path), "");
  // The saved file's permission bits must be owner read and write only.
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileEventFileTest, EventsRoundTrip) {
  // Edge cases that must survive a save and load: blanks at the end of either path, commas,
  // percent signs, CR and LF inside a name, the literal text "%2C" in a name, and an unknown kind
  // number, 42.
  const std::vector<FileEvent> events{
      ev(K::AddFile, "/h/a.txt"),
      ev(K::RenameFile, "/h/new name.txt", "/h/old name.txt"),
      ev(K::MoveFolder, "/h/p/d", "/h/d"),
      ev(K::AddFile, "/h/trailing blank.txt "),
      ev(K::RenameFile, "/h/x.txt", "/h/y.txt "),
      ev(K::AddFile, "/h/a,b.txt"),
      ev(K::RenameFolder, "/h/one,two", "/h/three,,four"),
      ev(K::AddFile, "/h/100%,done.txt"),
      ev(K::AddFile, "/h/line\nbreak\r.txt"),
      ev(K::AddFile, "/h/percent%2C.txt"),
      ev(42, "/h/unknown.txt"),
  };
  TempDir dir;
  const std::string path = dir / "q.roo";
  ASSERT_TRUE(SaveFileEvents(path, FileEventList(events.begin(), events.end())));
  FileEventList loaded;
  // The shape starts with non-default values, so the checks below prove that LoadFileEvents
  // overwrites both fields.
  QueueFileShape shape{true, 1};
  ASSERT_TRUE(LoadFileEvents(path, loaded, &shape));
  EXPECT_FALSE(shape.tornTail);
  EXPECT_EQ(shape.removals, 0u);
  EXPECT_EQ(std::vector<FileEvent>(loaded.begin(), loaded.end()), events);
}

TEST(FileEventFileTest, OnlyPathsThatNeedItAreEscaped) {
  // A lone percent sign needs no escape, so this line stays plain; a comma in either path switches
  // the whole line to the "x" form, where the comma becomes %2C and the percent becomes %25.
  EXPECT_EQ(FileEventLine(ev(K::AddFile, "/h/100%.txt")), "0,/h/100%.txt, \r\n");
  EXPECT_EQ(FileEventLine(ev(K::AddFile, "/h/a,b%.txt")), "x0,/h/a%2Cb%25.txt, \r\n");
  EXPECT_EQ(FileEventLine(ev(K::RenameFile, "/h/b.txt", "/h/a,b.txt")), "x7,/h/b.txt,/h/a%2Cb.txt \r\n");
}

TEST(FileEventFileTest, ReadingLines) {
  // Plain lines are split on commas with no decoding, so the old path of "/h/a,b.txt " ends at its
  // comma and reads as "/h/a"; the trailing blank is optional. Bad percent escapes, too few
  // fields, a negative, non-digit or oversized kind, and an embedded NUL all make parsing fail.
  struct Case {
    std::string line;
    bool ok;
    FileEvent event;
  } cases[] = {
      {"0,/h/a.txt, ", true, ev(K::AddFile, "/h/a.txt")},
      {"8,/h/e,/h/d ", true, ev(K::RenameFolder, "/h/e", "/h/d")},
      {"4,/h/a.txt,", true, ev(K::PublishFile, "/h/a.txt")},    // blank missing
      {"5,/h/%2C.txt, ", true, ev(K::MoveFile, "/h/%2C.txt")},   // plain: no decoding
      {"7,/h/b.txt,/h/a,b.txt ", true, ev(K::RenameFile, "/h/b.txt", "/h/a")},  // plain rules
      {"x0,/h/a%2Cb.txt, ", true, ev(K::AddFile, "/h/a,b.txt")},
      {"x0,/h/bad%2.txt, ", false, {}},
      {"x0,/h/bad%zz.txt, ", false, {}},
      {"", false, {}},
      {"no commas at all", false, {}},
      {"0,/h/one-comma.txt", false, {}},
      {"-1,/h/a.txt, ", false, {}},
      {"1a,/h/a.txt, ", false, {}},
      {"99999999999,/h/a.txt, ", false, {}},
      {std::string("0,/h/a\0b.txt, ", 14), false, {}},
  };
  for (const auto& c : cases) {
    FileEvent got;
    EXPECT_EQ(ParseFileEventLine(c.line, got), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(got, c.event) << c.line;
    }
  }
}

TEST(FileEventFileTest, TornLastLineAndStrayLinesAreSkipped) {
  TempDir dir;
  const std::string path = dir / "q.roo";
  // The empty line and "garbage" are skipped, a bare LF also ends a line, and the last line has no
  // line break, so it counts as torn and is dropped.
  test::writeFile(path, "0,/h/a.txt, \r\n\r\ngarbage\r\n4,/h/b.txt, \n7,/h/c.txt,/h/b");
  // Loading appends after whatever the list already holds.
  FileEventList loaded{ev(K::AddFolder, "/h/already")};
  QueueFileShape shape;
  ASSERT_TRUE(LoadFileEvents(path, loaded, &shape));
  EXPECT_TRUE(shape.tornTail);
  EXPECT_EQ(std::vector<FileEvent>(loaded.begin(), loaded.end()),
            (std::vector<FileEvent>{ev(K::AddFolder, "/h/already"), ev(K::AddFile, "/h/a.txt"),
                                    ev(K::PublishFile, "/h/b.txt")}));
}

// A removal line takes out the event of the event line it names, counted
// among event lines only; removal lines that name no earlier event line, or
// are not removal lines at all, are skipped like any stray line.
TEST(FileEventFileTest, RemovalLinesTakeOutTheEventsTheyName) {
  // First case traced: event lines a, b and c have indices 0, 1 and 2; "-0" takes out a and "-2"
  // takes out c, leaving b with 2 removals. A repeated removal counts once, and one naming an
  // index not yet seen counts for nothing.
  struct Case {
    const char* file;
    std::vector<FileEvent> events;
    std::size_t removals;
  } cases[] = {
      {"0,/h/a, \r\n0,/h/b, \r\n-0\r\n0,/h/c, \r\n-2\r\n", {ev(K::AddFile, "/h/b")}, 2},
      {"0,/h/a, \r\n-0\r\n-0\r\n", {}, 1},                                      // twice is once
      {"-0\r\n0,/h/a, \r\n-1\r\n", {ev(K::AddFile, "/h/a")}, 0},               // before its line, or none
      {"0,/h/a, \r\n-\r\n- 0\r\n-0x\r\n", {ev(K::AddFile, "/h/a")}, 0},         // not removal lines
      {"0,/h/a, \r\n-99999999999999999999999\r\n", {ev(K::AddFile, "/h/a")}, 0},  // too long
      {"0,/h/a, \r\n0,/h/b, \r\n-1", {ev(K::AddFile, "/h/a"), ev(K::AddFile, "/h/b")}, 0},  // torn
  };
  TempDir dir;
  const std::string path = dir / "q.roo";
  for (const auto& c : cases) {
    test::writeFile(path, c.file);
    FileEventList loaded;
    QueueFileShape shape;
    ASSERT_TRUE(LoadFileEvents(path, loaded, &shape));
    EXPECT_EQ(std::vector<FileEvent>(loaded.begin(), loaded.end()), c.events) << c.file;
    EXPECT_EQ(shape.removals, c.removals) << c.file;
  }
}

// A missing file reports failure and leaves the list as it was.
TEST(FileEventFileTest, MissingFileIsNotLoaded) {
  TempDir dir;
  FileEventList loaded;
  EXPECT_FALSE(LoadFileEvents(dir / "none.roo", loaded));
  EXPECT_TRUE(loaded.empty());
}

TEST(FileEventFileTest, QueueFileLivesInTheStateFolder) {
  // The current queue sits directly in the given state folder; the former one sits in a "utils"
  // subfolder of the given folder.
  EXPECT_EQ(QueueFilePath("/home/u/.local/state/nimbrel"), "/home/u/.local/state/nimbrel/fileEvents.roo");
  EXPECT_EQ(FormerQueueFilePath("/opt/vxa"), "/opt/vxa/utils/fileEvents.roo");
}

// The former queue becomes the queue, or joins one that is there already
// after its own lines (a torn last line of it is dropped), and is gone.
TEST(FileEventFileTest, AFormerQueueFileIsTakenOverOnce) {
  struct Case {
    std::optional<std::string> current;
    std::string former;
    std::vector<FileEvent> loaded;
  } cases[] = {
      {std::nullopt, "0,/h/a, \r\n", {ev(K::AddFile, "/h/a")}},
      {"0,/h/b, \r\n-0\r\n0,/h/c, \r\n", "0,/h/a, \r\n", {ev(K::AddFile, "/h/c"), ev(K::AddFile, "/h/a")}},
      {"0,/h/b, \r\n7,/h/c,/h/to", "0,/h/a, \r\n", {ev(K::AddFile, "/h/b"), ev(K::AddFile, "/h/a")}},
      {"", "", {}},
      // The former queue's own removals apply to its own events, never to
      // the events of the queue here; its torn last line is dropped.
      {"0,/h/b, \r\n", "0,/h/a, \r\n0,/h/x, \r\n-0\r\n0,/h/to", {ev(K::AddFile, "/h/b"), ev(K::AddFile, "/h/x")}},
  };
  TempDir dir;
  const std::string former = dir / "former.roo", current = dir / "current.roo";
  for (const auto& c : cases) {
    std::filesystem::remove(current);
    if (c.current) test::writeFile(current, *c.current);
    test::writeFile(former, c.former);
    std::string err;
    ASSERT_TRUE(TakeOverFormerQueueFile(former, current, err)) << err;
    EXPECT_FALSE(std::filesystem::exists(former));
    // A queue that was here is added to, never replaced.
    if (c.current && (c.current->empty() || c.current->back() == '\n')) {
      EXPECT_EQ(test::readFile(current).substr(0, c.current->size()), *c.current);
    }
    FileEventList loaded;
    ASSERT_TRUE(LoadFileEvents(current, loaded));
    EXPECT_EQ(std::vector<FileEvent>(loaded.begin(), loaded.end()), c.loaded) << c.current.value_or("(none)");
  }
  std::string err;
  // With no former file present, takeover still succeeds.
  EXPECT_TRUE(TakeOverFormerQueueFile(dir / "none.roo", current, err));  // nothing left behind
}

TEST(MakeFolderPathTest, CreatesEveryLevelAndIgnoresWhatExists) {
  TempDir dir;
  // Every missing level is created; a repeated call and a trailing slash both succeed.
  MakeFolderPath(dir / "a/b/c");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  MakeFolderPath(dir / "a/b/c");  // again: nothing fails
  MakeFolderPath(dir / "a/b/d/");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/d"));
}

TEST(FileEventFailureTextTest, TextPerKind) {
  const struct {
    FileEvent event;
    const char* text;
  } cases[] = {
      {ev(K::AddFile, "/h/a"), "Unable to add file /h/a"},
      {ev(K::AddFolder, "/h/a"), "Unable to add folder /h/a"},
      {ev(K::RemoveFile, "/h/a"), "Unable to remove file /h/a"},
      {ev(K::RemoveFolder, "/h/a"), "Unable to remove folder /h/a"},
      {ev(K::PublishFile, "/h/a"), "Unable to publish file /h/a"},
      {ev(K::MoveFile, "/h/n", "/h/o"), "Unable to move file /h/o to /h/n"},
      {ev(K::MoveFolder, "/h/n", "/h/o"), "Unable to move folder /h/o to /h/n"},
      {ev(K::RenameFile, "/h/n", "/h/o"), "Unable to rename file /h/o to /h/n"},
      {ev(K::RenameFolder, "/h/n", "/h/o"), "Unable to rename folder /h/o to /h/n"},
      {ev(K::FileNotReady, "/h/a"), "Unrecognized file event (9)"},
      {ev(-3, "/h/a"), "Unrecognized file event (-3)"},
  };
  for (const auto& c : cases) {
    // The text starts non-empty, so the checks prove the function replaces it rather than
    // appending.
    std::string text = "stale";
    FileEventFailureText(c.event, text);
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace vxa
