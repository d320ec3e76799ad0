#include "localfs/snapshot_comparison.h"

#include "localfs/folder_scanner.h"
#include "localfs/folder_set.h"
#include "localfs/snapshot_differences.h"
#include "platform/paths.h"

namespace vxa {
namespace {

template <typename Value>
const std::string& keyOf(const std::pair<const std::string, Value>& entry) {
  return entry.first;
}

// The entries of a map or set that lie beneath folder form one range.
template <typename Container>
auto rangeBeneath(Container& c, const std::string& folder) {
  const std::string prefix = folder + kPathSeparator;
  auto first = c.lower_bound(prefix);
  auto last = first;
  while (last != c.end() && keyOf(*last).compare(0, prefix.size(), prefix) == 0) ++last;
  return std::make_pair(first, last);
}

// A folder whose listing failed keeps what the stored snapshot knew of it:
// its contents are unknown, not gone.
void keepUnlisted(const FolderSnapshot& stored, FolderSnapshot& fresh,
                  const std::vector<std::string>& unlisted) {
  for (const auto& folder : unlisted) {
    if (folder == stored.root) {
      fresh.files = stored.files;
      fresh.folders = stored.folders;
      return;
    }
    auto [nf, nl] = rangeBeneath(fresh.files, folder);
    fresh.files.erase(nf, nl);
    auto [sf, sl] = rangeBeneath(stored.files, folder);
    fresh.files.insert(sf, sl);
    auto [nd, ndl] = rangeBeneath(fresh.folders, folder);
    fresh.folders.erase(nd, ndl);
    auto [sd, sdl] = rangeBeneath(stored.folders, folder);
    fresh.folders.insert(sd, sdl);
  }
}

// Steps for one snapshot: file changes, new files, folders. Events for
// changed and not-ready files go to pending; the rest is collected in d.
void compareOne(FolderSnapshot& stored, SnapshotDifferences& d, std::vector<FileEvent>& pending,
                const BusyPaths* busy) {
  FolderSnapshot fresh;
  std::vector<std::string> unlisted;
  ScanFolder(stored.root + kPathSeparator + "*", true, fresh, &unlisted, busy);
  keepUnlisted(stored, fresh, unlisted);

  std::vector<FileEvent> notReady;
  std::vector<std::pair<std::string, FileState>> newFiles;
  auto s = stored.files.begin();
  auto n = fresh.files.begin();
  while (s != stored.files.end() || n != fresh.files.end()) {
    if (n == fresh.files.end() || (s != stored.files.end() && s->first < n->first)) {
      d.removedFiles.emplace_back(s->first, s->second.identity);
      s = stored.files.erase(s);
    } else if (s == stored.files.end() || n->first < s->first) {
      if (!n->second.ready) {
        notReady.push_back(FileEvent{n->first, {}, FileEventKind::FileNotReady});
      } else {
        d.addedFiles.emplace_back(n->first, n->second.identity);
        newFiles.emplace_back(n->first, n->second);
      }
      ++n;
    } else {
      if (FileChanged(s->second, n->second)) {
        if (!s->second.pending) pending.push_back(FileEvent{s->first, {}, FileEventKind::PublishFile});
        s->second = n->second;
      } else if (n->second.ready) {
        s->second = n->second;  // takes the fresh inode of a pending entry
      }
      ++s;
      ++n;
    }
  }
  for (auto& e : notReady) pending.push_back(std::move(e));
  for (auto& f : newFiles) stored.files.insert_or_assign(std::move(f.first), f.second);

  std::vector<std::pair<std::string, uint64_t>> newFolders;
  auto sf = stored.folders.begin();
  auto nf = fresh.folders.begin();
  while (sf != stored.folders.end() || nf != fresh.folders.end()) {
    if (nf == fresh.folders.end() || (sf != stored.folders.end() && sf->first < nf->first)) {
      d.removedFolders.push_back(sf->first);
      d.folderInodes[sf->first] = sf->second;
      sf = stored.folders.erase(sf);
    } else if (sf == stored.folders.end() || nf->first < sf->first) {
      d.addedFolders.push_back(nf->first);
      d.folderInodes[nf->first] = nf->second;
      newFolders.emplace_back(nf->first, nf->second);
      ++nf;
    } else {
      sf->second = nf->second;
      ++sf;
      ++nf;
    }
  }
  for (auto& f : newFolders) stored.folders.insert_or_assign(std::move(f.first), f.second);
}

}  // namespace

bool FileChanged(const FileState& stored, const FileState& now) {
  if (!now.ready) return false;
  return stored.pending || stored.identity != now.identity;
}

bool IsCovered(const std::string& path, const std::vector<std::string>& folders) {
  FolderSet set;
  for (const auto& f : folders) set.add(f);
  return set.covers(path);
}

void CompareSnapshots(const std::vector<FolderSnapshot*>& snapshots, const EventSinkFunction& sink,
                      const BusyPaths* busy) {
  SnapshotDifferences differences;
  std::vector<FileEvent> pending;
  for (FolderSnapshot* stored : snapshots) compareOne(*stored, differences, pending, busy);
  for (auto& e : DeriveFileEvents(differences)) pending.push_back(std::move(e));
  for (auto& e : pending) sink(std::move(e));
}

}  // namespace vxa
