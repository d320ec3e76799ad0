/*
 * Turns a failed event into the message shown for it; moves and renames name the old location
 * (secondPath) first and the new one (path) second.
 */
#include "localfs/file_event.h"

namespace vxa {

void FileEventFailureText(const FileEvent& event, std::string& out) {
  switch (event.kind) {
    case FileEventKind::AddFile: out = "Unable to add file " + event.path; return;
    case FileEventKind::AddFolder: out = "Unable to add folder " + event.path; return;
    case FileEventKind::RemoveFile: out = "Unable to remove file " + event.path; return;
    case FileEventKind::RemoveFolder: out = "Unable to remove folder " + event.path; return;
    case FileEventKind::PublishFile: out = "Unable to publish file " + event.path; return;
    case FileEventKind::MoveFile: out = "Unable to move file " + event.secondPath + " to " + event.path; return;
    case FileEventKind::MoveFolder: out = "Unable to move folder " + event.secondPath + " to " + event.path; return;
    case FileEventKind::RenameFile: out = "Unable to rename file " + event.secondPath + " to " + event.path; return;
    case FileEventKind::RenameFolder:
      out = "Unable to rename folder " + event.secondPath + " to " + event.path;
      return;
    // FileNotReady (9) has no case of its own and lands here, as does any other code, so the
    // number appears in the text, e.g. "Unrecognized file event (9)".
    default: out = "Unrecognized file event (" + std::to_string(event.kind) + ")"; return;
  }
}

}  // namespace vxa
