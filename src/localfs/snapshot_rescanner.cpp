/*
 * Brings the stored snapshot in line with the disk by scanning subtrees whole or listing single
 * folders again, then merging each fresh result into the stored files and folders while recording
 * every difference. rescan turns change notifications into a work map ordered parents before
 * children, and done_ skips folders already dealt with. Every merge walks stored and fresh entries
 * side by side in name order, like a sorted merge. New files and folders wait in newFiles_ and
 * newFolders_ and reach the stored snapshot only in finish, which also puts the collected lists in
 * path order and hands them out, so finish comes after the rescan calls.
 */
#include "localfs/snapshot_rescanner.h"

#include <algorithm>

#include "localfs/entries_in_folder.h"
#include "localfs/folder_scanner.h"
#include "localfs/path_in_folder.h"
#include "localfs/snapshot_comparison.h"
#include "platform/paths.h"

namespace vxa {
namespace {

// Lets rangeBeneath read the key of a map entry and of a set element alike.
template <typename Value>
const std::string& keyOf(const std::pair<const std::string, Value>& entry) {
  return entry.first;
}
const std::string& keyOf(const std::string& entry) { return entry; }

// The entries of a map or set that lie beneath folder form one range.
template <typename Container>
auto rangeBeneath(Container& c, const std::string& folder) {
  // The appended separator keeps a sibling such as "a/bc" out of the range of "a/b"; the folder
  // itself is not in the range either.
  const std::string prefix = folder + kPathSeparator;
  auto first = c.lower_bound(prefix);
  auto last = first;
  while (last != c.end() && keyOf(*last).compare(0, prefix.size(), prefix) == 0) ++last;
  return std::make_pair(first, last);
}

// Gives single iterators rather than a range so that mergeFolders can erase stored entries one by
// one; erasing from a std::map leaves the other iterators valid.
template <typename Map>
std::vector<typename Map::iterator> entriesBeneath(Map& m, const std::string& folder) {
  std::vector<typename Map::iterator> out;
  auto [first, last] = rangeBeneath(m, folder);
  for (auto it = first; it != last; ++it) out.push_back(it);
  return out;
}

// A folder whose listing failed keeps what the stored snapshot knew of it:
// its contents are unknown, not gone.
void keepUnlisted(const FolderSnapshot& stored, FolderSnapshot& fresh, const std::vector<std::string>& unlisted) {
  // When the root itself could not be listed, the whole stored snapshot is kept and every other
  // unlisted folder is already covered by it.
  for (const auto& folder : unlisted) {
    if (folder == stored.root) {
      fresh.files = stored.files;
      fresh.folders = stored.folders;
      return;
    }
    // Beneath folder, the stored files replace the fresh ones and the stored subfolders replace
    // the fresh ones; the folder's own entry stays as the scan found it.
    fresh.files.copyBeneath(stored.files, folder);
    auto [nd, ndl] = rangeBeneath(fresh.folders, folder);
    fresh.folders.erase(nd, ndl);
    auto [sd, sdl] = rangeBeneath(stored.folders, folder);
    fresh.folders.insert(sd, sdl);
  }
}

// With folder "a/b", both "a/b" and "a/b/c" match but "a/bc" does not.
bool isAtOrBeneath(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == kPathSeparator);
}

// The is_sorted check skips the sort when the items were already collected in path order.
template <typename Item>
void sortByPath(std::vector<Item>& items, const std::string& (*path)(const Item&)) {
  const auto less = [path](const Item& a, const Item& b) { return path(a) < path(b); };
  if (!std::is_sorted(items.begin(), items.end(), less)) std::sort(items.begin(), items.end(), less);
}

const std::string& pathOfString(const std::string& s) { return s; }
template <typename T>
const std::string& pathOfPair(const std::pair<std::string, T>& p) {
  return p.first;
}
const std::string& pathOfEvent(const FileEvent& e) { return e.path; }

}  // namespace

SnapshotRescanner::SnapshotRescanner(FolderSnapshot& stored, const BusyPaths* busy,
                                     std::set<std::string>* notReady)
    : stored_(stored), busy_(busy), notReady_(notReady) {}

// The not-ready set is cleared because the full scan notes again each folder that still holds a
// file not ready; the root then goes into done_.
void SnapshotRescanner::rescanAll() {
  if (notReady_) notReady_->clear();
  scanSubtree(stored_.root);
  done_.add(stored_.root);
}

// A full change, or a change to the root's whole subtree, falls back to a full scan.
void SnapshotRescanner::rescan(const ChangedFolders& changed) {
  if (changed.full || changed.subtrees.count(stored_.root)) {
    rescanAll();
    return;
  }
  // Folder -> scan it whole (true) or list it one level (false), parents
  // before children.
  std::map<std::string, bool> work;
  // Paths outside the root are ignored; whole is or-ed in, so a folder asked for both ways is
  // scanned whole.
  const auto want = [&](const std::string& path, bool whole) {
    if (!isAtOrBeneath(path, stored_.root)) return;
    // A folder the snapshot does not know is found by listing the parent
    // of the first unknown folder on its way (and scanned whole then).
    for (size_t pos = stored_.root.size(); pos != std::string::npos && pos < path.size();) {
      const size_t next = path.find(kPathSeparator, pos + 1);
      const std::string step = path.substr(0, next);
      if (!stored_.folders.count(step)) {
        // emplace leaves an entry already there untouched, so a parent already due for a whole
        // scan stays whole.
        work.emplace(path.substr(0, pos), false);
        return;
      }
      pos = next;
    }
    work[path] = work[path] || whole;
  };
  for (const auto& folder : changed.folders) want(folder, false);
  for (const auto& folder : changed.subtrees) want(folder, true);
  if (notReady_)
    for (const auto& folder : *notReady_) want(folder, false);

  // Because parents come first, a child already handled while its parent was dealt with is skipped
  // through done_.
  for (const auto& [folder, whole] : work) {
    if (done_.contains(folder) || done_.covers(folder)) continue;
    if (folder != stored_.root && !stored_.folders.count(folder)) continue;  // gone, found by its parent
    if (whole) {
      scanSubtree(folder);
      done_.add(folder);
    } else if (!relist(folder)) {
      done_.add(folder);  // kept as it was, with everything beneath
    }
  }
}

// The not-ready notes at or beneath folder are forgotten before the merge because mergeFiles notes
// again each folder that still holds a file not ready.
void SnapshotRescanner::scanSubtree(const std::string& folder) {
  FolderSnapshot fresh;
  std::vector<std::string> unlisted;
  ScanFolder(folder + kPathSeparator + "*", true, fresh, &unlisted, busy_, &stored_);
  keepUnlisted(stored_, fresh, unlisted);
  forgetNotReady(folder);
  mergeFilesBeneath(folder, fresh.files);
  mergeFolders(entriesBeneath(stored_.folders, folder), fresh.folders);
}

// Returns false, with nothing changed, when the listing fails; otherwise merges the folder's
// files, then walks stored and fresh subfolders by name.
bool SnapshotRescanner::relist(const std::string& folder) {
  FolderSnapshot fresh;
  if (!ListFolder(folder, fresh, busy_, &stored_)) return false;
  if (notReady_) notReady_->erase(folder);
  mergeFiles(folder, fresh.files.folder(folder));

  // Both sequences must be in the same name order for the side-by-side walk below.
  const auto known = EntriesInFolder(stored_.folders, folder);
  auto s = known.begin();
  auto n = fresh.folders.begin();
  while (s != known.end() || n != fresh.folders.end()) {
    if (n == fresh.folders.end() || (s != known.end() && (*s)->first < n->first)) {
      const std::string gone = (*s)->first;
      // known holds its own copies of the map iterators, so erasing this map entry does not upset
      // the walk.
      dropSubtree(*s);
      done_.add(gone);
      ++s;
    } else if (s == known.end() || n->first < (*s)->first) {
      // Reported as new at once, but the stored map gains it only in finish.
      addedFolders_.push_back(n->first);
      folderInodes_.emplace_back(n->first, n->second);
      newFolders_.emplace_back(n->first, n->second);
      scanSubtree(n->first);
      done_.add(n->first);
      ++n;
    } else {
      // Another folder under the same name (or one whose inode was not
      // known): what is in it now is not what the snapshot knew.
      if ((*s)->second != n->second || (*s)->second == 0) {
        (*s)->second = n->second;
        scanSubtree(n->first);
        done_.add(n->first);
      }
      ++s;
      ++n;
    }
  }
  return true;
}

// Reports the folder and its inode as removed, erases it, forgets not-ready notes at or beneath
// it, and merges an empty snapshot beneath it so every stored file and subfolder there is reported
// removed too.
void SnapshotRescanner::dropSubtree(Folders::iterator folder) {
  const std::string path = folder->first;
  removedFolders_.push_back(path);
  folderInodes_.emplace_back(path, folder->second);
  stored_.folders.erase(folder);
  forgetNotReady(path);
  mergeFilesBeneath(path, SnapshotFiles());
  mergeFolders(entriesBeneath(stored_.folders, path), {});
}

// Merges over the union of folders holding files in either snapshot: stored {"a", "a/b"} and fresh
// {"a", "a/c"} give "a", "a/b", "a/c", so files only in "a/b" are reported removed and files only
// in "a/c" added.
void SnapshotRescanner::mergeFilesBeneath(const std::string& folder, const SnapshotFiles& fresh) {
  std::vector<std::string> folders = stored_.files.foldersAtOrBeneath(folder);
  for (auto& f : fresh.foldersAtOrBeneath(folder)) folders.push_back(std::move(f));
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const auto& f : folders) mergeFiles(f, fresh.folder(f));
}

void SnapshotRescanner::mergeFiles(const std::string& folder, const SnapshotFiles::Folder* fresh) {
  SnapshotFiles::Folder* known = stored_.files.folder(folder);
  const size_t knownSize = known ? known->size() : 0;
  const size_t freshSize = fresh ? fresh->size() : 0;
  std::vector<size_t> gone;
  size_t s = 0;
  size_t n = 0;
  while (s < knownSize || n < freshSize) {
    // A name found only in the stored folder is gone; its index is kept for one eraseAt after the
    // walk, since erasing now would shift the indexes still being read.
    if (n == freshSize || (s < knownSize && known->name(s) < fresh->name(n))) {
      removedFiles_.emplace_back(PathInFolder(folder, known->name(s)), known->state(s).identity);
      gone.push_back(s);
      ++s;
    } else if (s == knownSize || fresh->name(n) < known->name(s)) {
      const FileState& found = fresh->state(n);
      std::string path = PathInFolder(folder, fresh->name(n));
      // A new file that is not ready is reported by a FileNotReady event and is not stored; a
      // ready one waits in newFiles_ until finish.
      if (!found.ready) {
        notReadyEvents_.push_back(FileEvent{std::move(path), {}, FileEventKind::FileNotReady});
        noteNotReady(folder);
      } else {
        addedFiles_.emplace_back(std::move(path), found.identity);
        newFiles_[folder].emplace_back(fresh->name(n), found);
      }
      ++n;
    } else {
      FileState& state = known->state(s);
      const FileState& found = fresh->state(n);
      if (!found.ready) noteNotReady(folder);
      // A changed file is queued for publishing unless its stored state is already pending, and
      // the stored state takes the fresh one.
      if (FileChanged(state, found)) {
        if (!state.pending)
          published_.push_back(FileEvent{PathInFolder(folder, known->name(s)), {}, FileEventKind::PublishFile});
        state = found;
      } else if (found.ready) {
        state = found;  // takes the fresh inode of a pending entry
      }
      ++s;
      ++n;
    }
  }
  // gone was filled in ascending order, as eraseAt needs.
  stored_.files.eraseAt(folder, gone);
}

// A stored-only entry is reported removed and erased from stored_ at once, a fresh-only one is
// reported added and held for finish, and a shared one takes the fresh inode; unlike relist,
// nothing is scanned again here.
void SnapshotRescanner::mergeFolders(const std::vector<Folders::iterator>& known, const Folders& fresh) {
  auto s = known.begin();
  auto n = fresh.begin();
  while (s != known.end() || n != fresh.end()) {
    if (n == fresh.end() || (s != known.end() && (*s)->first < n->first)) {
      removedFolders_.push_back((*s)->first);
      folderInodes_.emplace_back((*s)->first, (*s)->second);
      stored_.folders.erase(*s);
      ++s;
    } else if (s == known.end() || n->first < (*s)->first) {
      addedFolders_.push_back(n->first);
      folderInodes_.emplace_back(n->first, n->second);
      newFolders_.emplace_back(n->first, n->second);
      ++n;
    } else {
      (*s)->second = n->second;
      ++s;
      ++n;
    }
  }
}

// rangeBeneath leaves out the folder itself, hence the separate erase first.
void SnapshotRescanner::forgetNotReady(const std::string& folder) {
  if (!notReady_) return;
  notReady_->erase(folder);
  auto [first, last] = rangeBeneath(*notReady_, folder);
  notReady_->erase(first, last);
}

void SnapshotRescanner::noteNotReady(const std::string& folder) {
  if (notReady_) notReady_->insert(folder);
}

void SnapshotRescanner::finish(SnapshotDifferences& d, std::vector<FileEvent>& pending) {
  // Files are visited folder by folder, which is not path order ("a/z"
  // before "a/b/c"): every list is put in path order here, so that the same
  // differences come in the same order however the folders were reached.
  sortByPath(addedFolders_, &pathOfString);
  sortByPath(removedFolders_, &pathOfString);
  sortByPath(addedFiles_, &pathOfPair<FileIdentity>);
  sortByPath(removedFiles_, &pathOfPair<FileIdentity>);
  sortByPath(published_, &pathOfEvent);
  sortByPath(notReadyEvents_, &pathOfEvent);

  // Lists are appended, so whatever d already holds is kept.
  d.addedFolders.insert(d.addedFolders.end(), addedFolders_.begin(), addedFolders_.end());
  d.removedFolders.insert(d.removedFolders.end(), removedFolders_.begin(), removedFolders_.end());
  // A later entry for the same path overwrites an earlier one.
  for (const auto& [path, inode] : folderInodes_) d.folderInodes[path] = inode;
  d.addedFiles.insert(d.addedFiles.end(), addedFiles_.begin(), addedFiles_.end());
  d.removedFiles.insert(d.removedFiles.end(), removedFiles_.begin(), removedFiles_.end());
  for (auto& e : published_) pending.push_back(std::move(e));
  for (auto& e : notReadyEvents_) pending.push_back(std::move(e));

  for (auto& [folder, named] : newFiles_) stored_.files.assignAll(folder, std::move(named));
  // insert_or_assign lets a folder already stored take the new inode.
  for (auto& [path, inode] : newFolders_) stored_.folders.insert_or_assign(std::move(path), inode);
  // Their elements were moved out, so the containers are cleared before any later use.
  newFiles_.clear();
  newFolders_.clear();
}

}  // namespace vxa
