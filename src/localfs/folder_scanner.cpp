#include "localfs/folder_scanner.h"

#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <string_view>

#include "localfs/busy_paths.h"
#include "localfs/path_in_folder.h"
#include "platform/directory_reader.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"

namespace vxa {
namespace {

bool isDotEntry(const std::string& name) { return name == "." || name == ".."; }

bool matches(const std::string& pattern, const std::string& name) {
  return pattern == "*" || ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// Files the engine never tracks, whatever their content.
bool isIgnoredFile(const DirectoryEntry& entry) {
  return IsIgnoredFileName(entry.name) || (entry.attributes & kFileAttributeTemporary) != 0;
}

// How far a listing goes: files only, files and subfolders (not entered),
// or the whole tree.
enum class Depth { kFiles, kOneLevel, kTree };

// What previous knows of the files directly in one folder, for the reader:
// a file it holds as ready (and not merely pending) with the very identity
// seen now is readable, and its marks are what they were when it was taken
// in (any change of them would have moved the change time).
bool knownReadable(const SnapshotFiles::Folder* known, std::string_view name, const FileIdentity& identity) {
  if (!known) return false;
  const size_t i = known->find(name);
  if (i == known->size()) return false;
  const FileState& state = known->state(i);
  return state.ready && !state.pending && state.identity == identity;
}

// Adds one folder's files to files, sorted by name, in one pass.
void addFiles(SnapshotFiles& files, const std::string& folder, SnapshotFiles::NamedStates& found) {
  if (found.empty()) return;
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  files.assignAll(folder, std::move(found));
}

void scanInto(const std::string& folder, const std::string& pattern, Depth depth, FolderSnapshot& snapshot,
              std::vector<std::string>* unlisted, const BusyPaths* busy, const FolderSnapshot* previous) {
  // Each file is opened for reading once, as a file that another program
  // keeps from being read is not ready yet; unless previous vouches for it.
  KnownReadable vouch;
  if (previous) {
    vouch = [known = previous->files.folder(folder)](std::string_view name, const FileIdentity& identity) {
      return knownReadable(known, name, identity);
    };
  }
  DirectoryReader reader(folder, true, std::move(vouch));
  if (!reader.isOpen()) {
    if (unlisted) unlisted->push_back(folder);
    return;
  }
  SnapshotFiles::NamedStates found;
  DirectoryEntry entry;
  while (reader.next(entry)) {
    if (entry.attributes & kFileAttributeSystem) continue;
    if (entry.attributes & kFileAttributeDirectory) {
      if (depth == Depth::kFiles || isDotEntry(entry.name) || !matches(pattern, entry.name)) continue;
      std::string path = PathInFolder(folder, entry.name);
      if (depth == Depth::kTree) scanInto(path, pattern, depth, snapshot, unlisted, busy, previous);
      snapshot.folders.insert_or_assign(std::move(path), entry.identity.inode);
      continue;
    }
    if (!matches(pattern, entry.name) || isIgnoredFile(entry)) continue;
    FileState state;
    state.identity = entry.identity;
    state.ready = entry.readable && !(busy && busy->IsBusy(PathInFolder(folder, entry.name)));
    found.emplace_back(entry.name, state);
  }
  addFiles(snapshot.files, folder, found);
  if (reader.failed() && unlisted) unlisted->push_back(folder);
}

}  // namespace

bool IsIgnoredFileName(const std::string& name) {
  return name.empty() || name[0] == '~' || IsFolderSettingsFileName(name);
}

bool IsFolderSettingsFileName(const std::string& name) {
  return ::strcasecmp(name.c_str(), "desktop.ini") == 0 || name == ".directory";
}

void ScanFolder(const std::string& pattern, bool recursive, FolderSnapshot& snapshot,
                std::vector<std::string>* unlisted, const BusyPaths* busy, const FolderSnapshot* previous) {
  const auto cut = pattern.rfind(kPathSeparator);
  const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut);
  const std::string namePattern = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  snapshot.root = folder;
  scanInto(folder, namePattern, recursive ? Depth::kTree : Depth::kFiles, snapshot, unlisted, busy, previous);
}

bool ListFolder(const std::string& folder, FolderSnapshot& snapshot, const BusyPaths* busy,
                const FolderSnapshot* previous) {
  std::vector<std::string> unlisted;
  scanInto(folder, "*", Depth::kOneLevel, snapshot, &unlisted, busy, previous);
  return unlisted.empty();
}

void ListTree(std::set<std::string>& paths, const std::string& folder, bool includeFolders) {
  if (includeFolders) paths.insert(folder);
  DirectoryReader reader(folder);
  DirectoryEntry entry;
  while (reader.next(entry)) {
    if (isDotEntry(entry.name)) continue;
    const std::string path = joinPath(folder, entry.name);
    if (entry.attributes == kFileAttributeDirectory)
      ListTree(paths, path, includeFolders);
    else
      paths.insert(path);
  }
}

}  // namespace vxa
