/*
 * Builds the baseline FolderSnapshot for home. It starts from the journal's in-step entries
 * strictly beneath home and its local-only entries beneath home, then replays the queued events in
 * order on top. Files known from the journal carry its identity; files known only from queue
 * events are pending. Subtree helpers erase or move a path with all its descendants: one overload
 * for SnapshotFiles, and a template for path-ordered maps.
 */
#include "sync/baseline_snapshot.h"

#include "journal/sync_journal.h"
#include "sync/path_rules.h"

namespace vxa {
namespace {

// Erases path and everything beneath it, from the files and from the
// folders (a map keyed by path).
void eraseSubtree(SnapshotFiles& files, const std::string& path) {
  files.erase(path);
  files.eraseBeneath(path);
}

// Relies on keys sorted by path: every key beneath path starts with path plus the separator, so
// they form one run from lower_bound(prefix). The separator keeps "a/b" from also erasing "a/bc".
template <typename Map>
void eraseSubtree(Map& map, const std::string& path) {
  map.erase(path);
  const std::string prefix = path + kPathSeparator;
  for (auto it = map.lower_bound(prefix); it != map.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
    it = map.erase(it);
}

// Moves from and everything beneath it to the same places beneath to, in
// the files and in the folders.
void moveSubtree(SnapshotFiles& files, const std::string& from, const std::string& to) {
  if (const FileState* state = files.find(from)) {
    const FileState moved = *state;
    files.erase(from);
    files.assign(to, moved);
  }
  files.moveBeneath(from, to);
}

template <typename Map>
void moveSubtree(Map& map, const std::string& from, const std::string& to) {
  // Moved entries are collected first, then the old subtree is erased and the copies inserted.
  // This way inserting never disturbs the scan, and insert_or_assign lets a moved entry replace
  // one already at its target.
  Map moved;
  if (auto it = map.find(from); it != map.end()) moved.emplace(to, it->second);
  const std::string prefix = from + kPathSeparator;
  for (auto it = map.lower_bound(prefix); it != map.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    moved.emplace(Rebase(it->first, from, to), it->second);
  eraseSubtree(map, from);
  for (auto& [path, value] : moved) map.insert_or_assign(path, value);
}

FileState pendingFile() {
  FileState f;
  f.pending = true;
  return f;
}

}  // namespace

FolderSnapshot BaselineSnapshot(const SyncJournal& journal, const std::vector<FileEvent>& queued,
                                const std::string& home) {
  FolderSnapshot s;
  s.root = home;
  for (const JournalEntry& e : journal.entries()) {
    // Home itself is never stored as an entry of its own snapshot.
    if (e.path == home || !IsBeneath(e.path, home)) continue;
    if (e.folder)
      s.folders[e.path] = e.identity.inode;
    else
      s.files.assign(e.path, FileState{e.identity, true, false});
  }
  for (const LocalOnlyEntry& e : journal.localOnlyEntries()) {
    if (!IsBeneath(e.path, home)) continue;
    s.files.assign(e.path, FileState{e.identity, true, false});
  }
  for (const FileEvent& e : queued) {
    switch (e.kind) {
      case FileEventKind::AddFile:
      case FileEventKind::PublishFile:
        s.files.assign(e.path, pendingFile());
        break;
      case FileEventKind::AddFolder:
        // try_emplace keeps the inode of a folder that is already known; a new folder gets 0.
        s.folders.try_emplace(e.path, 0);
        break;
      case FileEventKind::RemoveFile:
        s.files.erase(e.path);
        break;
      case FileEventKind::RemoveFolder:
        eraseSubtree(s.files, e.path);
        eraseSubtree(s.folders, e.path);
        break;
      case FileEventKind::MoveFile:
      case FileEventKind::RenameFile: {
        // secondPath is the source: a known file keeps its state at the new path, and an unknown
        // source yields a pending file.
        const FileState* was = s.files.find(e.secondPath);
        const FileState moved = was ? *was : pendingFile();
        if (was) s.files.erase(e.secondPath);
        s.files.assign(e.path, moved);
        break;
      }
      case FileEventKind::MoveFolder:
      case FileEventKind::RenameFolder:
        moveSubtree(s.files, e.secondPath, e.path);
        moveSubtree(s.folders, e.secondPath, e.path);
        break;
      // Other event kinds leave the baseline as it is.
      default:
        break;
    }
  }
  s.files.shrinkToFit();  // kept while the watcher runs
  return s;
}

}  // namespace vxa
