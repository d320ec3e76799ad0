#include "localfs/snapshot_differences.h"

#include <deque>
#include <map>
#include <unordered_map>

#include "localfs/folder_set.h"
#include "localfs/snapshot_comparison.h"
#include "platform/paths.h"

namespace vxa {
namespace {

FileEvent makeEvent(int32_t kind, const std::string& path, const std::string& secondPath = {}) {
  return FileEvent{path, secondPath, kind};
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

}  // namespace

std::vector<FileEvent> DeriveFileEvents(const SnapshotDifferences& d) {
  FolderSet added, removed;
  for (const auto& f : d.addedFolders) added.add(f);
  for (const auto& f : d.removedFolders) removed.add(f);

  // Removed top folders, by name, in key order.
  std::vector<std::string> removedTops;
  std::unordered_map<std::string, std::deque<std::string>> removedTopsByName;
  for (const auto& r : d.removedFolders) {
    if (removed.covers(r)) continue;
    removedTops.push_back(r);
    removedTopsByName[leafName(r)].push_back(r);
  }

  // Folder moves: an added folder (not inside one already paired) with the
  // name of a removed top folder.
  FolderPairs pairs;
  std::vector<FileEvent> folderMoves;
  for (const auto& a : d.addedFolders) {
    if (pairs.beneathTarget(a)) continue;
    auto it = removedTopsByName.find(leafName(a));
    if (it == removedTopsByName.end() || it->second.empty()) continue;
    const std::string r = it->second.front();
    it->second.pop_front();
    pairs.add(a, r);
    folderMoves.push_back(makeEvent(FileEventKind::MoveFolder, a, r));
  }

  // Folder rename: exactly one new top folder and one removed top folder
  // left, in the same parent.
  {
    std::vector<std::string> newTops, goneTops;
    for (const auto& a : d.addedFolders)
      if (!pairs.isTarget(a) && !added.covers(a)) newTops.push_back(a);
    for (const auto& r : removedTops)
      if (!pairs.isSource(r)) goneTops.push_back(r);
    if (newTops.size() == 1 && goneTops.size() == 1 &&
        parentPath(newTops[0]) == parentPath(goneTops[0])) {
      pairs.add(newTops[0], goneTops[0]);
      folderMoves.push_back(makeEvent(FileEventKind::RenameFolder, newTops[0], goneTops[0]));
    }
  }

  // Folders without a counterpart.
  std::vector<FileEvent> folderAdds, folderRemoves;
  for (const auto& a : d.addedFolders) {
    if (pairs.isTarget(a)) continue;
    const std::string former = pairs.formerPath(a);
    if (!former.empty() && removed.contains(former)) continue;
    folderAdds.push_back(makeEvent(FileEventKind::AddFolder, a));
  }
  FolderSet removedWhole;  // folders reported as removed with everything inside
  for (const auto& r : d.removedFolders) {
    if (pairs.isSource(r) || removedWhole.covers(r)) continue;
    const std::string later = pairs.laterPath(r);
    if (!later.empty() && added.contains(later)) continue;
    folderRemoves.push_back(makeEvent(FileEventKind::RemoveFolder, r));
    removedWhole.add(r);
  }

  // Files that came along with a moved folder.
  std::unordered_map<std::string, size_t> removedIndex;
  for (size_t i = 0; i < d.removedFiles.size(); ++i) removedIndex.emplace(d.removedFiles[i].first, i);
  std::vector<bool> accounted(d.removedFiles.size(), false);
  std::vector<FileEvent> fileMoves;
  std::vector<const std::pair<std::string, FileTime>*> newFiles;
  for (const auto& a : d.addedFiles) {
    const std::string former = pairs.formerPath(a.first);
    if (!former.empty()) {
      auto it = removedIndex.find(former);
      if (it != removedIndex.end() && !accounted[it->second]) {
        accounted[it->second] = true;
        if (FileTimeChanged(d.removedFiles[it->second].second, a.second))
          fileMoves.push_back(makeEvent(FileEventKind::PublishFile, a.first));
        continue;
      }
    }
    newFiles.push_back(&a);
  }
  std::vector<size_t> goneFiles;
  std::unordered_map<std::string, std::deque<size_t>> goneFilesByName;
  for (size_t i = 0; i < d.removedFiles.size(); ++i) {
    if (accounted[i] || removedWhole.covers(d.removedFiles[i].first)) continue;
    goneFiles.push_back(i);
    goneFilesByName[leafName(d.removedFiles[i].first)].push_back(i);
  }
  // Where a gone file would be now if it had not gone (its folder may have moved).
  auto currentPath = [&](size_t i) {
    const std::string later = pairs.laterPath(d.removedFiles[i].first);
    return later.empty() ? d.removedFiles[i].first : later;
  };
  auto pairFiles = [&](int32_t kind, const std::pair<std::string, FileTime>& a, size_t r) {
    accounted[r] = true;
    fileMoves.push_back(makeEvent(kind, a.first, currentPath(r)));
    if (FileTimeChanged(d.removedFiles[r].second, a.second))
      fileMoves.push_back(makeEvent(FileEventKind::PublishFile, a.first));
  };

  // File moves: same name in another folder.
  std::vector<const std::pair<std::string, FileTime>*> unpairedNew;
  for (const auto* a : newFiles) {
    auto it = goneFilesByName.find(leafName(a->first));
    if (it == goneFilesByName.end() || it->second.empty()) {
      unpairedNew.push_back(a);
      continue;
    }
    const size_t r = it->second.front();
    it->second.pop_front();
    pairFiles(FileEventKind::MoveFile, *a, r);
  }
  std::vector<size_t> unpairedGone;
  for (size_t i : goneFiles)
    if (!accounted[i]) unpairedGone.push_back(i);

  std::vector<FileEvent> fileAdds, fileRemoves;
  if (unpairedNew.size() == 1 && unpairedGone.size() == 1 &&
      parentPath(unpairedNew[0]->first) == parentPath(currentPath(unpairedGone[0]))) {
    pairFiles(FileEventKind::RenameFile, *unpairedNew[0], unpairedGone[0]);
  } else {
    for (const auto* a : unpairedNew) fileAdds.push_back(makeEvent(FileEventKind::AddFile, a->first));
    for (size_t i : unpairedGone)
      fileRemoves.push_back(makeEvent(FileEventKind::RemoveFile, d.removedFiles[i].first));
  }

  std::vector<FileEvent> events;
  for (auto* group : {&folderAdds, &fileAdds, &fileRemoves, &folderRemoves, &folderMoves, &fileMoves})
    events.insert(events.end(), std::make_move_iterator(group->begin()), std::make_move_iterator(group->end()));
  return events;
}

}  // namespace vxa
