#include "sync/local_view.h"

#include "journal/sync_journal.h"
#include "sync/path_rules.h"

namespace vxa {

LocalView::LocalView(const SyncJournal& journal, std::vector<FileEvent> queued) : queued_(std::move(queued)) {
  for (const JournalEntry& e : journal.entries()) current_.put(e);
  auto noteMoved = [&](const std::string& path) {
    if (const JournalEntry* item = current_.find(path)) moved_.insert(item->fid);
  };
  auto noteRemoved = [&](const std::string& path) {
    for (const std::string& p : current_.pathsAtOrBeneath(path)) removed_.insert(current_.find(p)->fid);
    current_.erase(path);
  };
  for (const FileEvent& e : queued_) {
    switch (e.kind) {
      case FileEventKind::MoveFolder:
      case FileEventKind::RenameFolder:
        noteMoved(e.secondPath);
        current_.rename(e.secondPath, e.path);
        break;
      case FileEventKind::MoveFile:
      case FileEventKind::RenameFile:
        if (const JournalEntry* item = current_.find(e.secondPath)) {
          moved_.insert(item->fid);
          JournalEntry moved = *item;
          moved.path = e.path;
          current_.put(moved);
        }
        break;
      case FileEventKind::RemoveFile:
      case FileEventKind::RemoveFolder:
        noteRemoved(e.path);
        break;
      default:
        break;
    }
  }
}

void LocalView::moved(const std::string& from, const std::string& to) {
  current_.rename(from, to);
  for (FileEvent& e : queued_) {
    if (IsAtOrBeneath(e.path, from)) e.path = Rebase(e.path, from, to);
    if (!e.secondPath.empty() && IsAtOrBeneath(e.secondPath, from)) e.secondPath = Rebase(e.secondPath, from, to);
  }
}

bool LocalView::names(const std::string& path) const {
  for (const FileEvent& e : queued_)
    if (e.path == path || (!e.secondPath.empty() && e.secondPath == path)) return true;
  return false;
}

bool LocalView::namesAtOrBeneath(const std::string& folder) const {
  for (const FileEvent& e : queued_)
    if (IsAtOrBeneath(e.path, folder) || (!e.secondPath.empty() && IsAtOrBeneath(e.secondPath, folder)))
      return true;
  return false;
}

std::optional<int32_t> LocalView::kindFor(const std::string& path) const {
  for (const FileEvent& e : queued_)
    if (e.path == path) return e.kind;
  return std::nullopt;
}

bool LocalView::contentQueued(const std::string& path) const {
  for (const FileEvent& e : queued_)
    if (e.path == path && (e.kind == FileEventKind::AddFile || e.kind == FileEventKind::PublishFile)) return true;
  return false;
}

}  // namespace vxa
