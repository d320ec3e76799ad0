#pragma once
// Brings one stored snapshot up to date with the disk and collects what
// changed, for the comparison. Either the whole root is scanned again, or
// only what the change notifications name: folders whose entries changed
// are listed again (one level), folders that appeared, or whose inode
// changed, are scanned whole, and folders that went are dropped with
// everything beneath them; the rest of the stored snapshot is kept as it is.
// For the same disk both ways collect the same differences.
//
// A folder whose listing fails keeps what the snapshot knew beneath it.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "localfs/file_event.h"
#include "localfs/folder_set.h"
#include "localfs/folder_snapshot.h"
#include "localfs/snapshot_differences.h"
#include "platform/changed_folders.h"

namespace vxa {

class BusyPaths;

class SnapshotRescanner {
 public:
  // notReady: the folders that held a file not ready at the last
  // comparison. A file becomes ready without any notification, so these
  // folders are listed again at every comparison; the set is kept up to
  // date. May be null (nothing is remembered).
  SnapshotRescanner(FolderSnapshot& stored, const BusyPaths* busy, std::set<std::string>* notReady);

  void rescanAll();
  void rescan(const ChangedFolders& changed);

  // Appends what was found, in key order: the differences to d, the
  // PublishFile events and then the FileNotReady events to pending. The
  // stored snapshot takes the new files and folders.
  void finish(SnapshotDifferences& d, std::vector<FileEvent>& pending);

 private:
  using Folders = std::map<std::string, uint64_t>;

  void scanSubtree(const std::string& folder);
  bool relist(const std::string& folder);
  void dropSubtree(Folders::iterator folder);
  // Merges what a listing found directly in folder (null: nothing) into
  // the stored files there.
  void mergeFiles(const std::string& folder, const SnapshotFiles::Folder* fresh);
  // The same for folder and every folder beneath it.
  void mergeFilesBeneath(const std::string& folder, const SnapshotFiles& fresh);
  void mergeFolders(const std::vector<Folders::iterator>& known, const Folders& fresh);
  void forgetNotReady(const std::string& folder);
  void noteNotReady(const std::string& folder);

  FolderSnapshot& stored_;
  const BusyPaths* busy_;
  std::set<std::string>* notReady_;
  FolderSet done_;  // folders whose whole subtree is dealt with

  std::vector<std::string> addedFolders_;
  std::vector<std::string> removedFolders_;
  std::vector<std::pair<std::string, uint64_t>> folderInodes_;
  std::vector<std::pair<std::string, FileIdentity>> addedFiles_;
  std::vector<std::pair<std::string, FileIdentity>> removedFiles_;
  std::vector<FileEvent> published_;
  std::vector<FileEvent> notReadyEvents_;
  std::map<std::string, SnapshotFiles::NamedStates> newFiles_;  // by folder
  std::vector<std::pair<std::string, uint64_t>> newFolders_;
};

}  // namespace vxa
