#include "localfs/folder_scanner.h"

#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "localfs/busy_paths.h"
#include "localfs/entries_in_folder.h"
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
// in (any change of them would have moved the change time). The folder's
// entries are looked up once, then each name among them.
class KnownFiles {
 public:
  KnownFiles(const FolderSnapshot& previous, const std::string& folder) : nameStart_(folder.size() + 1) {
    for (auto it : EntriesInFolder(previous.files, folder)) known_.push_back(&*it);
  }

  bool readable(std::string_view name, const FileIdentity& identity) const {
    const auto it = std::lower_bound(known_.begin(), known_.end(), name,
                                     [this](const Entry* e, std::string_view n) { return nameOf(*e) < n; });
    if (it == known_.end() || nameOf(**it) != name) return false;
    const FileState& state = (*it)->second;
    return state.ready && !state.pending && state.identity == identity;
  }

 private:
  using Entry = std::pair<const std::string, FileState>;
  std::string_view nameOf(const Entry& e) const { return std::string_view(e.first).substr(nameStart_); }

  size_t nameStart_;
  std::vector<const Entry*> known_;  // in name order
};

// folder, the separator and name, in a string of exactly that length: the
// snapshot keeps these paths as long as it watches the tree, and a path
// grown by appending would keep up to twice the room it needs.
std::string pathIn(const std::string& folder, const std::string& name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder).append(1, kPathSeparator).append(name);
  return path;
}

// Adds one folder's files to files, in name order next to each other, so
// that each lands right beside the one before it without a search.
void addFiles(std::map<std::string, FileState>& files, std::vector<std::pair<std::string, FileState>>& found) {
  if (found.empty()) return;
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto hint = files.lower_bound(found.front().first);
  for (auto& [path, state] : found) hint = std::next(files.insert_or_assign(hint, std::move(path), state));
}

void scanInto(const std::string& folder, const std::string& pattern, Depth depth, FolderSnapshot& snapshot,
              std::vector<std::string>* unlisted, const BusyPaths* busy, const FolderSnapshot* previous) {
  // Each file is opened for reading once, as a file that another program
  // keeps from being read is not ready yet; unless previous vouches for it.
  std::optional<KnownFiles> known;
  KnownReadable vouch;
  if (previous) {
    known.emplace(*previous, folder);
    vouch = [&known](std::string_view name, const FileIdentity& identity) {
      return known->readable(name, identity);
    };
  }
  DirectoryReader reader(folder, true, std::move(vouch));
  if (!reader.isOpen()) {
    if (unlisted) unlisted->push_back(folder);
    return;
  }
  std::vector<std::pair<std::string, FileState>> found;
  DirectoryEntry entry;
  while (reader.next(entry)) {
    if (entry.attributes & kFileAttributeSystem) continue;
    if (entry.attributes & kFileAttributeDirectory) {
      if (depth == Depth::kFiles || isDotEntry(entry.name) || !matches(pattern, entry.name)) continue;
      std::string path = pathIn(folder, entry.name);
      if (depth == Depth::kTree) scanInto(path, pattern, depth, snapshot, unlisted, busy, previous);
      snapshot.folders.insert_or_assign(std::move(path), entry.identity.inode);
      continue;
    }
    if (!matches(pattern, entry.name) || isIgnoredFile(entry)) continue;
    std::string path = pathIn(folder, entry.name);
    FileState state;
    state.identity = entry.identity;
    state.ready = entry.readable && !(busy && busy->IsBusy(path));
    found.emplace_back(std::move(path), state);
  }
  addFiles(snapshot.files, found);
  if (reader.failed() && unlisted) unlisted->push_back(folder);
}

}  // namespace

bool IsIgnoredFileName(const std::string& name) {
  return name.empty() || name[0] == '~' || ::strcasecmp(name.c_str(), "desktop.ini") == 0 || name == ".directory";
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
