#pragma once
// One local change to be sent to the server. For moves and renames `path` is
// the new location and `secondPath` the old one; for every other kind the
// second path is empty. Passed by value.

#include <cstdint>
#include <string>

namespace vxa {

// Kind codes as stored in the queue file.
struct FileEventKind {
  enum : int32_t {
    AddFile = 0,
    AddFolder = 1,
    RemoveFile = 2,
    RemoveFolder = 3,
    PublishFile = 4,
    MoveFile = 5,
    MoveFolder = 6,
    RenameFile = 7,
    RenameFolder = 8,
    FileNotReady = 9,
  };
};

struct FileEvent {
  std::string path;
  std::string secondPath;
  int32_t kind = FileEventKind::AddFile;

  friend bool operator==(const FileEvent&, const FileEvent&) = default;
};

// The text shown when sending the event failed, e.g. "Unable to add file
// /h/a.txt"; codes outside 0 to 8 give "Unrecognized file event (<code>)".
void FileEventFailureText(const FileEvent& event, std::string& out);

}  // namespace vxa
