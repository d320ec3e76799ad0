/*
 * Stores file states grouped by folder in a map keyed by the folder path plus a trailing
 * separator. Each folder keeps its files sorted by name, with the names packed into one string and
 * addressed by offset and length. Lookups split a path into that key and a name, then
 * binary-search the folder. Erased names leave dead bytes that compact reclaims, folders that lose
 * their last file are removed, and size_ counts files over all folders. Whole-folder operations
 * work on the contiguous range of keys starting with a folder's key.
 */
#include "localfs/snapshot_files.h"

#include <algorithm>
#include <stdexcept>

#include "platform/paths.h"

namespace vxa {
namespace {

// The key of the folder that holds path (everything up to and including the
// last separator; empty when there is none) and the file's name.
std::pair<std::string_view, std::string_view> splitPath(std::string_view path) {
  // For "a/b.txt" this gives key "a/" and name "b.txt"; npos plus one wraps to 0, so "b.txt" gives
  // an empty key.
  const size_t cut = path.rfind(kPathSeparator) + 1;  // 0 without a separator
  return {path.substr(0, cut), path.substr(cut)};
}

// The trailing separator matches the keys splitPath produces and keeps "ab/" out of the range of
// "a/".
std::string keyOf(std::string_view folder) {
  std::string key;
  key.reserve(folder.size() + 1);
  key.append(folder).append(1, kPathSeparator);
  return key;
}

// The entries of a map keyed by string whose keys start with prefix: one range.
template <typename Map>
auto keysStartingWith(Map& map, std::string_view prefix) {
  // Keys with a given prefix sort together from its lower bound, so the range ends at the first
  // key that lacks it; the walk costs one step per key in the range.
  auto first = map.lower_bound(prefix);
  auto last = first;
  while (last != map.end() && std::string_view(last->first).starts_with(prefix)) ++last;
  return std::make_pair(first, last);
}

}  // namespace

size_t SnapshotFiles::Folder::lowerBound(std::string_view name) const {
  // Binary search over entries_, comparing views into names_; correct only while entries_ stays
  // sorted by name.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), name, [this](const Entry& e, std::string_view n) {
    return std::string_view(names_).substr(e.nameStart, e.nameSize) < n;
  });
  return static_cast<size_t>(it - entries_.begin());
}

size_t SnapshotFiles::Folder::find(std::string_view name) const {
  const size_t i = lowerBound(name);
  return i < size() && this->name(i) == name ? i : size();
}

// Appends at the end without sorting: callers must append in name order or move the entry into
// place afterwards, as findOrAdd does.
void SnapshotFiles::Folder::append(std::string_view name, const FileState& state) {
  Entry e;
  e.nameStart = names_.size();
  e.nameSize = name.size();
  e.state = state;
  names_.append(name);
  entries_.push_back(e);
}

void SnapshotFiles::Folder::compact() {
  // Rebuilds only when there are dead name bytes or spare capacity: live names are copied in entry
  // order into a string of exact size, and each entry's offset is rewritten.
  if (unusedNameBytes_ != 0 || names_.capacity() > names_.size()) {
    std::string names;
    names.reserve(names_.size() - unusedNameBytes_);
    for (Entry& e : entries_) {
      const size_t start = names.size();
      names.append(names_, e.nameStart, e.nameSize);
      e.nameStart = start;
    }
    names_ = std::move(names);
    unusedNameBytes_ = 0;
  }
  entries_.shrink_to_fit();
}

SnapshotFiles::const_iterator::value_type SnapshotFiles::const_iterator::operator*() const {
  const Folder& f = folder_->second;
  std::string path;
  const std::string_view name = f.name(index_);
  path.reserve(folder_->first.size() + name.size());
  path.append(folder_->first).append(name);
  return {std::move(path), f.state(index_)};
}

SnapshotFiles::const_iterator& SnapshotFiles::const_iterator::operator++() {
  // Moving on at the end of a folder assumes no stored folder is empty, which erase, eraseAt and
  // the early return in assignAll keep.
  if (++index_ == folder_->second.size()) {
    ++folder_;
    index_ = 0;
  }
  return *this;
}

void SnapshotFiles::clear() {
  folders_.clear();
  size_ = 0;
}

const FileState* SnapshotFiles::find(const std::string& path) const {
  const auto [prefix, name] = splitPath(path);
  const auto it = folders_.find(prefix);
  if (it == folders_.end()) return nullptr;
  const size_t i = it->second.find(name);
  return i == it->second.size() ? nullptr : &it->second.state(i);
}

FileState* SnapshotFiles::find(const std::string& path) {
  return const_cast<FileState*>(static_cast<const SnapshotFiles&>(*this).find(path));
}

// Names longer than kMaxNameSize get nullptr before any folder is created.
FileState* SnapshotFiles::findOrAdd(std::string_view prefix, std::string_view name) {
  if (name.size() > kMaxNameSize) return nullptr;
  auto it = folders_.find(prefix);
  if (it == folders_.end()) it = folders_.emplace(std::string(prefix), Folder()).first;
  Folder& f = it->second;
  const size_t i = f.lowerBound(name);
  if (i < f.size() && f.name(i) == name) return &f.state(i);
  // The name bytes go to the end of names_ and only the entry is rotated: with [a, c], adding b
  // finds index 1, appends to [a, c, b], then rotates to [a, b, c].
  f.append(name, FileState());
  // Added in name order (as a listing or the journal gives them), the entry
  // is in its place already.
  if (i + 1 != f.size()) std::rotate(f.entries_.begin() + static_cast<std::ptrdiff_t>(i), f.entries_.end() - 1, f.entries_.end());
  ++size_;
  return &f.state(i);
}

FileState& SnapshotFiles::operator[](const std::string& path) {
  const auto [prefix, name] = splitPath(path);
  FileState* state = findOrAdd(prefix, name);
  if (!state) throw std::length_error("file name too long for a snapshot");
  return *state;
}

bool SnapshotFiles::assign(const std::string& path, const FileState& state) {
  const auto [prefix, name] = splitPath(path);
  FileState* stored = findOrAdd(prefix, name);
  if (!stored) return false;
  *stored = state;
  return true;
}

bool SnapshotFiles::erase(const std::string& path) {
  const auto [prefix, name] = splitPath(path);
  const auto it = folders_.find(prefix);
  if (it == folders_.end()) return false;
  Folder& f = it->second;
  const size_t i = f.find(name);
  if (i == f.size()) return false;
  f.unusedNameBytes_ += f.entries_[i].nameSize;
  f.entries_.erase(f.entries_.begin() + static_cast<std::ptrdiff_t>(i));
  --size_;
  // Erased names are dropped from the name bytes once they are half of them.
  if (f.unusedNameBytes_ * 2 > f.names_.size()) f.compact();
  // A folder with no files left is removed, so iteration and foldersAtOrBeneath never see it.
  dropIfEmpty(it);
  return true;
}

const SnapshotFiles::Folder* SnapshotFiles::folder(std::string_view folder) const {
  const auto it = folders_.find(keyOf(folder));
  return it == folders_.end() ? nullptr : &it->second;
}

SnapshotFiles::Folder* SnapshotFiles::folder(std::string_view folder) {
  const auto it = folders_.find(keyOf(folder));
  return it == folders_.end() ? nullptr : &it->second;
}

void SnapshotFiles::assignAll(std::string_view folder, NamedStates named) {
  // Too-long names are dropped silently here, whereas assign and operator[] report them.
  std::erase_if(named, [](const auto& n) { return n.first.size() > kMaxNameSize; });
  if (named.empty()) return;
  auto it = folders_.find(keyOf(folder));
  if (it == folders_.end()) it = folders_.emplace(keyOf(folder), Folder()).first;
  const Folder& known = it->second;

  // Both in name order: merged in one pass into storage of the exact size.
  size_t bytes = known.names_.size() - known.unusedNameBytes_;
  for (const auto& n : named) bytes += n.first.size();
  Folder merged;
  merged.names_.reserve(bytes);
  merged.entries_.reserve(known.size() + named.size());
  size_t k = 0;
  // named must be sorted by name. A known entry with the same name is replaced without changing
  // size_: known [a, c] and named [b, c] give a, a new b (size_ + 1), and c with named's state.
  for (const auto& [name, state] : named) {
    while (k < known.size() && known.name(k) < name) {
      merged.append(known.name(k), known.state(k));
      ++k;
    }
    if (k < known.size() && known.name(k) == name)
      ++k;
    else
      ++size_;
    merged.append(name, state);
  }
  for (; k < known.size(); ++k) merged.append(known.name(k), known.state(k));
  // Entries fall short of the reservation when a named entry replaced a known one, which also
  // over-counted that name's bytes; compact then trims both.
  if (merged.entries_.size() != merged.entries_.capacity()) merged.compact();
  it->second = std::move(merged);
}

// indexes must be ascending: one cursor walks them alongside the entries, lowering size_ for each
// match.
void SnapshotFiles::eraseAt(std::string_view folder, const std::vector<size_t>& indexes) {
  if (indexes.empty()) return;
  const auto it = folders_.find(keyOf(folder));
  if (it == folders_.end()) return;
  const Folder& known = it->second;
  Folder kept;
  kept.entries_.reserve(known.size() - std::min(indexes.size(), known.size()));
  auto gone = indexes.begin();
  for (size_t i = 0; i < known.size(); ++i) {
    if (gone != indexes.end() && *gone == i) {
      ++gone;
      --size_;
      continue;
    }
    kept.append(known.name(i), known.state(i));
  }
  kept.compact();
  it->second = std::move(kept);
  dropIfEmpty(it);
}

std::pair<SnapshotFiles::Folders::iterator, SnapshotFiles::Folders::iterator> SnapshotFiles::rangeBeneath(
    std::string_view prefix) {
  return keysStartingWith(folders_, prefix);
}

std::pair<SnapshotFiles::Folders::const_iterator, SnapshotFiles::Folders::const_iterator> SnapshotFiles::rangeBeneath(
    std::string_view prefix) const {
  return keysStartingWith(folders_, prefix);
}

// Returns folder paths without the trailing separator, the folder itself included; folders without
// files are absent from the map.
std::vector<std::string> SnapshotFiles::foldersAtOrBeneath(std::string_view folder) const {
  std::vector<std::string> out;
  const auto [first, last] = rangeBeneath(keyOf(folder));
  for (auto it = first; it != last; ++it) out.push_back(it->first.substr(0, it->first.size() - 1));
  return out;
}

void SnapshotFiles::eraseBeneath(std::string_view folder) {
  const auto [first, last] = rangeBeneath(keyOf(folder));
  for (auto it = first; it != last; ++it) size_ -= it->second.size();
  folders_.erase(first, last);
}

void SnapshotFiles::copyBeneath(const SnapshotFiles& from, std::string_view folder) {
  // The target range is emptied first, so each copied key inserts fresh and size_ counts only the
  // copied files.
  eraseBeneath(folder);
  const auto [first, last] = from.rangeBeneath(keyOf(folder));
  for (auto it = first; it != last; ++it) {
    size_ += it->second.size();
    folders_.insert(*it);
  }
}

void SnapshotFiles::moveBeneath(std::string_view from, std::string_view to) {
  const std::string fromKey = keyOf(from);
  const std::string toKey = keyOf(to);
  if (fromKey == toKey) return;
  // All taken out first: to may lie beneath from.
  std::vector<Folders::node_type> moved;
  {
    // Moving "a" to "a/x" turns "a/y/" into "a/x/y/", a key inside the range still being walked,
    // hence the extraction before any re-keying.
    auto [first, last] = rangeBeneath(fromKey);
    while (first != last) moved.push_back(folders_.extract(first++));
  }
  for (auto& node : moved) {
    size_ -= node.mapped().size();
    node.key() = toKey + node.key().substr(fromKey.size());
    const auto there = folders_.find(node.key());
    if (there == folders_.end()) {
      size_ += node.mapped().size();
      folders_.insert(std::move(node));
      continue;
    }
    // A folder already at the new key is merged with the moved entries, which are in the name
    // order assignAll needs and win over same-named entries; the key's separator is stripped
    // because assignAll adds it back.
    const Folder& f = node.mapped();
    NamedStates named;
    named.reserve(f.size());
    for (size_t i = 0; i < f.size(); ++i) named.emplace_back(std::string(f.name(i)), f.state(i));
    const std::string& key = node.key();
    assignAll(std::string_view(key).substr(0, key.size() - 1), std::move(named));
  }
}

void SnapshotFiles::shrinkToFit() {
  for (auto& [key, f] : folders_) f.compact();
}

void SnapshotFiles::dropIfEmpty(Folders::iterator folder) {
  if (folder->second.size() == 0) folders_.erase(folder);
}

bool operator==(const SnapshotFiles& a, const SnapshotFiles& b) {
  // Both maps are ordered by key, so a parallel walk pairs matching folders; unused name bytes and
  // capacity play no part.
  if (a.size_ != b.size_ || a.folders_.size() != b.folders_.size()) return false;
  for (auto x = a.folders_.begin(), y = b.folders_.begin(); x != a.folders_.end(); ++x, ++y) {
    if (x->first != y->first || x->second.size() != y->second.size()) return false;
    for (size_t i = 0; i < x->second.size(); ++i)
      if (x->second.name(i) != y->second.name(i) || !(x->second.state(i) == y->second.state(i))) return false;
  }
  return true;
}

}  // namespace vxa
