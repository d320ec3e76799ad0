/*
 * Rescans each stored snapshot as asked. Content changes and not-ready files become events
 * directly, while added and removed entries from all roots go into one shared record. The move,
 * add and remove events derived from that record are appended, and everything is delivered in that
 * order.
 */
#include "localfs/snapshot_comparison.h"

#include "localfs/folder_set.h"
#include "localfs/snapshot_differences.h"
#include "localfs/snapshot_rescanner.h"

namespace vxa {

bool FileChanged(const FileState& stored, const FileState& now) {
  // A file that cannot be read now never counts. A pending baseline entry counts whenever it is
  // readable, whatever its identity.
  if (!now.ready) return false;
  return stored.pending || stored.identity != now.identity;
}

bool IsCovered(const std::string& path, const std::vector<std::string>& folders) {
  FolderSet set;
  for (const auto& f : folders) set.add(f);
  return set.covers(path);
}

void CompareSnapshotRescans(const std::vector<SnapshotRescan>& rescans, const EventSinkFunction& sink,
                      const BusyPaths* busy) {
  // Changed and not-ready files go to pending at once; the rest is
  // collected over all roots and described by DeriveFileEvents.
  SnapshotDifferences differences;
  std::vector<FileEvent> pending;
  for (const auto& rescan : rescans) {
    SnapshotRescanner rescanner(*rescan.snapshot, busy, rescan.notReadyFolders);
    if (rescan.changed)
      rescanner.rescan(*rescan.changed);
    else
      rescanner.rescanAll();
    rescanner.finish(differences, pending);
  }
  for (auto& e : DeriveFileEvents(differences)) pending.push_back(std::move(e));
  for (auto& e : pending) sink(std::move(e));
}

void CompareSnapshots(const std::vector<FolderSnapshot*>& snapshots, const EventSinkFunction& sink,
                      const BusyPaths* busy) {
  std::vector<SnapshotRescan> rescans;
  // Neither a changed record nor a not-ready folder set is passed, so each root is rescanned
  // whole.
  for (FolderSnapshot* snapshot : snapshots) rescans.push_back(SnapshotRescan{snapshot, nullptr, nullptr});
  CompareSnapshotRescans(rescans, sink, busy);
}

}  // namespace vxa
