#include "localfs/snapshot_comparison.h"

#include <atomic>
#include <cstdlib>

#include "localfs/file_event_sink.h"
#include "localfs/folder_scanner.h"
#include "localfs/folder_set.h"
#include "localfs/snapshot_differences.h"
#include "platform/paths.h"

namespace vxa {
namespace {

std::atomic<EventSinkFunction>& sinkSlot() {
  static std::atomic<EventSinkFunction> sink{&HandleFileEvent};
  return sink;
}

const std::string& keyOf(const std::pair<const std::string, FileTime>& entry) { return entry.first; }
const std::string& keyOf(const std::string& entry) { return entry; }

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
void compareOne(FolderSnapshot& stored, SnapshotDifferences& d, std::vector<FileEvent>& pending) {
  FolderSnapshot fresh;
  std::vector<std::string> unlisted;
  ScanFolder(stored.root + kPathSeparator + "*", true, fresh, &unlisted);
  keepUnlisted(stored, fresh, unlisted);

  std::vector<FileEvent> notReady;
  std::vector<std::pair<std::string, FileTime>> newFiles;
  auto s = stored.files.begin();
  auto n = fresh.files.begin();
  while (s != stored.files.end() || n != fresh.files.end()) {
    if (n == fresh.files.end() || (s != stored.files.end() && s->first < n->first)) {
      d.removedFiles.emplace_back(s->first, s->second);
      s = stored.files.erase(s);
    } else if (s == stored.files.end() || n->first < s->first) {
      if (n->second.isZero()) {
        notReady.push_back(FileEvent{n->first, {}, FileEventKind::FileNotReady});
      } else {
        d.addedFiles.emplace_back(n->first, n->second);
        newFiles.emplace_back(n->first, n->second);
      }
      ++n;
    } else {
      if (FileTimeChanged(s->second, n->second)) {
        s->second = n->second;
        pending.push_back(FileEvent{s->first, {}, FileEventKind::PublishFile});
      }
      ++s;
      ++n;
    }
  }
  for (auto& e : notReady) pending.push_back(std::move(e));
  for (auto& f : newFiles) stored.files.insert_or_assign(std::move(f.first), f.second);

  std::vector<std::string> newFolders;
  auto sf = stored.folders.begin();
  auto nf = fresh.folders.begin();
  while (sf != stored.folders.end() || nf != fresh.folders.end()) {
    if (nf == fresh.folders.end() || (sf != stored.folders.end() && *sf < *nf)) {
      d.removedFolders.push_back(*sf);
      sf = stored.folders.erase(sf);
    } else if (sf == stored.folders.end() || *nf < *sf) {
      d.addedFolders.push_back(*nf);
      newFolders.push_back(*nf);
      ++nf;
    } else {
      ++sf;
      ++nf;
    }
  }
  for (auto& f : newFolders) stored.folders.insert(std::move(f));
}

}  // namespace

void SetEventSink(EventSinkFunction sink) { sinkSlot().store(sink ? sink : &HandleFileEvent); }

EventSinkFunction EventSink() { return sinkSlot().load(); }

bool FileTimeChanged(FileTime old, FileTime now) {
  if (now.isZero()) return false;
  if (old.high != now.high) return true;
  // Equal high halves: the true distance of the low halves, without the
  // wrap-around of a signed 32-bit difference.
  const uint32_t distance = now.low > old.low ? now.low - old.low : old.low - now.low;
  return distance > 10000000u;
}

bool IsCovered(const std::string& path, const std::vector<std::string>& folders) {
  FolderSet set;
  for (const auto& f : folders) set.add(f);
  return set.covers(path);
}

void CompareSnapshots(const std::vector<FolderSnapshot*>& snapshots) {
  SnapshotDifferences differences;
  std::vector<FileEvent> pending;
  for (FolderSnapshot* stored : snapshots) compareOne(*stored, differences, pending);
  for (auto& e : DeriveFileEvents(differences)) pending.push_back(std::move(e));
  const EventSinkFunction sink = EventSink();
  for (auto& e : pending) sink(std::move(e));
}

}  // namespace vxa
