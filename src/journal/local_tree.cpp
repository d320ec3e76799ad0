#include "journal/local_tree.h"

namespace vxa {

const JournalEntry* LocalTree::find(const std::string& path) const {
  auto it = byPath_.find(path);
  return it == byPath_.end() ? nullptr : &it->second;
}

const JournalEntry* LocalTree::findFid(int32_t fid) const {
  auto it = pathOfFid_.find(fid);
  return it == pathOfFid_.end() ? nullptr : find(it->second);
}

std::vector<std::string> LocalTree::pathsAtOrBeneath(const std::string& folder) const {
  std::vector<std::string> paths;
  if (byPath_.count(folder)) paths.push_back(folder);
  // The entries beneath folder start with folder + "/"; in byte order they
  // form one contiguous range.
  const std::string prefix = folder + '/';
  for (auto it = byPath_.lower_bound(prefix);
       it != byPath_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    paths.push_back(it->first);
  return paths;
}

void LocalTree::eraseOne(const std::string& path) {
  auto it = byPath_.find(path);
  if (it == byPath_.end()) return;
  pathOfFid_.erase(it->second.fid);
  byPath_.erase(it);
}

void LocalTree::put(const JournalEntry& entry) {
  if (auto old = pathOfFid_.find(entry.fid); old != pathOfFid_.end()) eraseOne(old->second);
  eraseOne(entry.path);
  byPath_[entry.path] = entry;
  pathOfFid_[entry.fid] = entry.path;
}

void LocalTree::erase(const std::string& path) {
  for (const std::string& p : pathsAtOrBeneath(path)) eraseOne(p);
}

void LocalTree::eraseFid(int32_t fid) {
  if (auto it = pathOfFid_.find(fid); it != pathOfFid_.end()) eraseOne(it->second);
}

void LocalTree::rename(const std::string& path, const std::string& newPath) {
  if (path == newPath) return;
  std::vector<JournalEntry> moved;
  for (const std::string& p : pathsAtOrBeneath(path)) {
    JournalEntry e = byPath_.at(p);
    e.path = newPath + p.substr(path.size());
    moved.push_back(std::move(e));
  }
  erase(path);
  for (const JournalEntry& e : moved) put(e);
}

void LocalTree::clear() {
  byPath_.clear();
  pathOfFid_.clear();
}

}  // namespace vxa
