#include "localfs/snapshot_differences.h"

#include <map>
#include <set>

#include "localfs/folder_set.h"
#include "platform/paths.h"

namespace vxa {
namespace {

FileEvent makeEvent(int32_t kind, const std::string& path, const std::string& secondPath = {}) {
  return FileEvent{path, secondPath, kind};
}

// The kind that describes an item now at `to` that was at `from`.
int32_t moveKind(const std::string& to, const std::string& from, bool folder) {
  const bool sameParent = parentPath(to) == parentPath(from);
  if (folder) return sameParent ? FileEventKind::RenameFolder : FileEventKind::MoveFolder;
  return sameParent ? FileEventKind::RenameFile : FileEventKind::MoveFile;
}

// Folder pairs found so far: moved or renamed folders, keyed both ways.
class FolderPairs {
 public:
  void add(const std::string& target, const std::string& source) {
    targets_.add(target);
    sources_.add(source);
    sourceOf_[target] = source;
    targetOf_[source] = target;
  }
  bool isTarget(const std::string& path) const { return targets_.contains(path); }
  bool isSource(const std::string& path) const { return sources_.contains(path); }
  bool beneathTarget(const std::string& path) const { return targets_.covers(path); }
  bool beneathSource(const std::string& path) const { return sources_.covers(path); }

  // Where path, beneath a target, was before the move; empty when it is not
  // beneath one.
  std::string formerPath(const std::string& path) const {
    return translate(path, targets_, sourceOf_);
  }
  // Where path, beneath a source, is after the move; empty when it is not
  // beneath one.
  std::string laterPath(const std::string& path) const {
    return translate(path, sources_, targetOf_);
  }

 private:
  static std::string translate(const std::string& path, const FolderSet& set,
                               const std::map<std::string, std::string>& to) {
    const std::string* folder = set.containing(path);
    if (!folder) return {};
    return to.at(*folder) + path.substr(folder->size());
  }

  FolderSet targets_;
  FolderSet sources_;
  std::map<std::string, std::string> sourceOf_;
  std::map<std::string, std::string> targetOf_;
};

uint64_t inodeOf(const SnapshotDifferences& d, const std::string& folder) {
  const auto it = d.folderInodes.find(folder);
  return it == d.folderInodes.end() ? 0 : it->second;
}

}  // namespace

std::vector<FileEvent> DeriveFileEvents(const SnapshotDifferences& d) {
  FolderSet added, removed;
  for (const auto& f : d.addedFolders) added.add(f);
  for (const auto& f : d.removedFolders) removed.add(f);

  // Folder moves and renames by inode: first the removed folders that are
  // not inside another removed folder, then folders moved out of a removed
  // or moved folder (when the outer one moved, the inner one starts from
  // where that move put it).
  std::unordered_map<uint64_t, std::string> removedByInode;
  for (const auto& r : d.removedFolders)
    if (const uint64_t inode = inodeOf(d, r); inode != 0) removedByInode.emplace(inode, r);
  FolderPairs pairs;
  std::vector<FileEvent> folderMoves;
  std::vector<std::string> moveSources;  // where each move started, before any other move
  for (const bool nested : {false, true}) {
    for (const auto& a : d.addedFolders) {
      if (pairs.isTarget(a) || pairs.beneathTarget(a)) continue;
      const auto it = removedByInode.find(inodeOf(d, a));
      if (it == removedByInode.end() || inodeOf(d, a) == 0) continue;
      const std::string r = it->second;
      if (pairs.isSource(r) || removed.covers(r) != nested) continue;
      const std::string later = nested ? pairs.laterPath(r) : std::string();
      const std::string from = later.empty() ? r : later;
      pairs.add(a, r);
      moveSources.push_back(r);
      folderMoves.push_back(makeEvent(moveKind(a, from, true), a, from));
    }
  }

  // Folders without a counterpart.
  std::vector<FileEvent> folderAdds;
  for (const auto& a : d.addedFolders) {
    if (pairs.isTarget(a)) continue;
    const std::string former = pairs.formerPath(a);
    if (!former.empty() && removed.contains(former)) continue;
    folderAdds.push_back(makeEvent(FileEventKind::AddFolder, a));
  }
  FolderSet removedWhole;  // folders reported as removed with everything inside
  std::vector<std::string> goneFolders;
  for (const auto& r : d.removedFolders) {
    if (pairs.isSource(r) || removedWhole.covers(r)) continue;
    const std::string later = pairs.laterPath(r);
    if (!later.empty() && added.contains(later)) continue;
    goneFolders.push_back(r);
    removedWhole.add(r);
  }

  // Files that came along with a moved folder.
  std::unordered_map<std::string, size_t> removedIndex;
  for (size_t i = 0; i < d.removedFiles.size(); ++i) removedIndex.emplace(d.removedFiles[i].first, i);
  std::vector<bool> accounted(d.removedFiles.size(), false);
  std::vector<FileEvent> fileMoves;
  std::vector<const std::pair<std::string, FileIdentity>*> newFiles;
  for (const auto& a : d.addedFiles) {
    const std::string former = pairs.formerPath(a.first);
    if (!former.empty()) {
      auto it = removedIndex.find(former);
      if (it != removedIndex.end() && !accounted[it->second]) {
        accounted[it->second] = true;
        if (!d.removedFiles[it->second].second.sameContentAs(a.second))
          fileMoves.push_back(makeEvent(FileEventKind::PublishFile, a.first));
        continue;
      }
    }
    newFiles.push_back(&a);
  }

  // Files moved or renamed: the same inode with the same content.
  std::unordered_map<uint64_t, size_t> goneByInode;
  for (size_t i = 0; i < d.removedFiles.size(); ++i) {
    const auto& [path, identity] = d.removedFiles[i];
    if (accounted[i] || identity.inode == 0) continue;
    goneByInode.emplace(identity.inode, i);
  }
  std::vector<FileEvent> fileAdds;
  for (const auto* a : newFiles) {
    const auto it = a->second.inode == 0 ? goneByInode.end() : goneByInode.find(a->second.inode);
    if (it == goneByInode.end() || accounted[it->second] ||
        !d.removedFiles[it->second].second.sameContentAs(a->second)) {
      fileAdds.push_back(makeEvent(FileEventKind::AddFile, a->first));
      continue;
    }
    accounted[it->second] = true;
    // Where the file was just before: its folder may have moved too.
    const std::string& was = d.removedFiles[it->second].first;
    const std::string later = pairs.laterPath(was);
    const std::string from = later.empty() ? was : later;
    moveSources.push_back(was);
    fileMoves.push_back(makeEvent(moveKind(a->first, from, false), a->first, from));
  }

  std::vector<FileEvent> fileRemoves;
  for (size_t i = 0; i < d.removedFiles.size(); ++i) {
    if (accounted[i] || removedWhole.covers(d.removedFiles[i].first)) continue;
    fileRemoves.push_back(makeEvent(FileEventKind::RemoveFile, d.removedFiles[i].first));
  }

  // A removed folder that something moved out of goes after the moves, and
  // so from where those moves left it (inside a moved folder: its new place).
  // Sources are compared as they were, since removedWhole holds old paths.
  std::set<std::string> emptiedByMoves;
  for (const auto& source : moveSources)
    if (const std::string* folder = removedWhole.containing(source)) emptiedByMoves.insert(*folder);
  std::vector<FileEvent> folderRemoves, lateFolderRemoves;
  for (const auto& r : goneFolders) {
    if (!emptiedByMoves.count(r)) {
      folderRemoves.push_back(makeEvent(FileEventKind::RemoveFolder, r));
      continue;
    }
    const std::string later = pairs.laterPath(r);
    lateFolderRemoves.push_back(makeEvent(FileEventKind::RemoveFolder, later.empty() ? r : later));
  }

  std::vector<FileEvent> events;
  for (auto* group : {&folderAdds, &fileAdds, &fileRemoves, &folderRemoves, &folderMoves, &fileMoves,
                      &lateFolderRemoves})
    events.insert(events.end(), std::make_move_iterator(group->begin()), std::make_move_iterator(group->end()));
  return events;
}

}  // namespace vxa
