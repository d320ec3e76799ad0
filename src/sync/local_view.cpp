/*
 * Shows the sync journal as the disk will be once the queued events are applied: folder and file
 * moves and removals are replayed onto a private copy of the journal's items, and the FIDs they
 * touch go into moved_ and removed_. Until a copy exists, lookups go to the journal itself. If no
 * event forced a copy, the journal is asked to call own() before its next change, so the view
 * keeps the state it was made from.
 */
#include "sync/local_view.h"

#include "journal/sync_journal.h"
#include "sync/path_rules.h"

namespace vxa {

LocalView::LocalView(SyncJournal& journal, std::vector<FileEvent> queued)
    : journal_(journal), queued_(std::move(queued)) {
  auto noteMoved = [&](LocalTree& current, const std::string& path) {
    if (const auto item = current.find(path)) moved_.insert(item->fid);
  };
  auto noteRemoved = [&](LocalTree& current, const std::string& path) {
    // FIDs of the whole subtree are collected before the erase removes them.
    for (const JournalEntry& e : current.subtree(path)) removed_.insert(e.fid);
    current.erase(path);
  };
  for (const FileEvent& e : queued_) {
    switch (e.kind) {
      case FileEventKind::MoveFolder:
      case FileEventKind::RenameFolder:
        noteMoved(own(), e.secondPath);
        own().rename(e.secondPath, e.path);
        break;
      case FileEventKind::MoveFile:
      case FileEventKind::RenameFile:
        if (const auto item = own().find(e.secondPath)) {
          moved_.insert(item->fid);
          // The entry is put again under its new path with its FID and identity unchanged.
          JournalEntry moved = *item;
          moved.path = e.path;
          own().put(moved);
        }
        break;
      case FileEventKind::RemoveFile:
      case FileEventKind::RemoveFolder:
        noteRemoved(own(), e.path);
        break;
      default:
        break;
    }
  }
  if (!current_) journal_.beforeNextChange([this] { own(); });
}

LocalView::~LocalView() {
  // Only when no copy was taken is the callback still registered, and it must not outlive the
  // view.
  if (!current_) journal_.beforeNextChange(nullptr);
}

LocalTree& LocalView::own() {
  if (!current_) {
    current_ = journal_.items();
    // Once copied, the view no longer needs to hear of journal changes.
    journal_.beforeNextChange(nullptr);
  }
  return *current_;
}

std::optional<JournalEntry> LocalView::atPath(const std::string& path) const {
  if (!current_) return journal_.byPath(path);
  return current_->find(path);
}

std::optional<JournalEntry> LocalView::ofFid(int32_t fid) const {
  if (!current_) return journal_.byFid(fid);
  return current_->findFid(fid);
}

void LocalView::moved(const std::string& from, const std::string& to) {
  own().rename(from, to);
  // Keeps the queued paths in line with the rename of the copy, in both the first and the second
  // path.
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
  // Only the first path is matched, and the first matching event wins.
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
