#include "journal/local_tree.h"

namespace vxa {

LocalTree::LocalTree(const LocalTree& other) : entries_(other.entries_) { indexAll(); }

LocalTree& LocalTree::operator=(const LocalTree& other) {
  if (this != &other) {
    entries_ = other.entries_;
    indexAll();
  }
  return *this;
}

void LocalTree::indexAll() {
  byFid_.clear();
  byFid_.reserve(entries_.size());
  for (const JournalEntry& e : entries_) byFid_[e.fid] = &e;
}

const JournalEntry* LocalTree::find(const std::string& path) const {
  auto it = entries_.find(std::string_view(path));
  return it == entries_.end() ? nullptr : &*it;
}

const JournalEntry* LocalTree::findFid(int32_t fid) const {
  auto it = byFid_.find(fid);
  return it == byFid_.end() ? nullptr : it->second;
}

std::vector<std::string> LocalTree::pathsAtOrBeneath(const std::string& folder) const {
  std::vector<std::string> paths;
  if (find(folder)) paths.push_back(folder);
  // The entries beneath folder start with folder + "/"; in byte order they
  // form one contiguous range.
  const std::string prefix = folder + '/';
  for (auto it = entries_.lower_bound(std::string_view(prefix));
       it != entries_.end() && it->path.compare(0, prefix.size(), prefix) == 0; ++it)
    paths.push_back(it->path);
  return paths;
}

void LocalTree::eraseOne(const std::string& path) {
  auto it = entries_.find(std::string_view(path));
  if (it == entries_.end()) return;
  byFid_.erase(it->fid);
  entries_.erase(it);
}

void LocalTree::put(const JournalEntry& entry) {
  if (const JournalEntry* old = findFid(entry.fid)) eraseOne(old->path);
  eraseOne(entry.path);
  byFid_[entry.fid] = &*entries_.insert(entry).first;
}

void LocalTree::erase(const std::string& path) {
  for (const std::string& p : pathsAtOrBeneath(path)) eraseOne(p);
}

void LocalTree::eraseFid(int32_t fid) {
  if (const JournalEntry* e = findFid(fid)) eraseOne(e->path);
}

void LocalTree::rename(const std::string& path, const std::string& newPath) {
  if (path == newPath) return;
  std::vector<JournalEntry> moved;
  for (const std::string& p : pathsAtOrBeneath(path)) {
    JournalEntry e = *find(p);
    e.path = newPath + p.substr(path.size());
    moved.push_back(std::move(e));
  }
  erase(path);
  for (const JournalEntry& e : moved) put(e);
}

void LocalTree::clear() {
  entries_.clear();
  byFid_.clear();
}

}  // namespace vxa
