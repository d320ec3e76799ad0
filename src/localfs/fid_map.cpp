/*
 * Keeps the forward map (path to FID) and the reverse map (FID to path) of FidMap in step through
 * each edit, returning forward iterators so callers can keep walking while erasing or renaming.
 * LocalTree widens erase and rename to whole subtrees: pathsBeneath collects every key starting
 * with folder plus separator, each is handled, then the folder itself goes through the FidMap
 * version. localTree hands out one function-local static instance.
 */
#include "localfs/fid_map.h"

#include <vector>

#include "platform/paths.h"

namespace vxa {
namespace {

// The entries beneath folder start with folder + separator; in byte order they
// form one contiguous range.
std::vector<std::string> pathsBeneath(const FidMap::Forward& forward, const std::string& folder) {
  const std::string prefix = folder + kPathSeparator;
  // The paths are copied out first, so the callers' erases and inserts never disturb the range
  // being walked.
  std::vector<std::string> result;
  for (auto it = forward.lower_bound(prefix);
       it != forward.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    result.push_back(it->first);
  return result;
}

}  // namespace

std::string& FidMap::PathOf(FID fid) {
  auto it = reverse_.find(fid);
  if (it != reverse_.end()) return it->second;
  // An unknown fid gets the empty path in both maps, so later lookups of fid find it.
  forward_[std::string()] = fid;
  return reverse_[fid] = std::string();
}

FID& FidMap::FidOf(const std::string& path) {
  auto it = forward_.try_emplace(path, 0).first;
  reverse_[it->second] = path;
  return it->second;
}

FidMap::Forward::iterator FidMap::FindByFid(FID fid) {
  auto it = reverse_.find(fid);
  if (it == reverse_.end()) return forward_.end();
  return forward_.find(it->second);
}

void FidMap::EraseFid(FID fid) {
  const std::string path = reverse_[fid];
  forward_.erase(path);
  reverse_.erase(fid);
}

FidMap::Forward::iterator FidMap::EraseAt(Forward::iterator position) {
  // FidOf yields the forward FID of this position's path; that FID's reverse entry is then
  // dropped.
  reverse_.erase(FidOf(position->first));
  return forward_.erase(position);
}

void FidMap::ErasePath(const std::string& path) {
  const FID fid = FidOf(path);
  forward_.erase(path);
  reverse_.erase(fid);
}

void FidMap::ChangeFid(FID oldFid, FID newFid) {
  const std::string path = reverse_[oldFid];
  forward_[path] = newFid;
  reverse_[newFid] = path;
  // When both FIDs are equal, the reverse entry just written must stay.
  if (oldFid != newFid) reverse_.erase(oldFid);
}

FidMap::Forward::iterator FidMap::RenamePath(const std::string& oldPath, const std::string& newPath) {
  if (oldPath == newPath) {
    auto it = forward_.find(oldPath);
    // Renaming a path to itself changes nothing and still returns the position after it.
    return it == forward_.end() ? forward_.upper_bound(oldPath) : std::next(it);
  }
  auto old = forward_.find(oldPath);
  const FID fid = old == forward_.end() ? 0 : old->second;
  forward_[newPath] = fid;
  reverse_[fid] = newPath;
  if (old != forward_.end()) return forward_.erase(old);
  return forward_.upper_bound(oldPath);
}

void FidMap::Clear() {
  forward_.clear();
  reverse_.clear();
}

void LocalTree::ErasePath(const std::string& path) {
  for (const auto& beneath : pathsBeneath(forward_, path)) {
    auto it = forward_.find(beneath);
    reverse_.erase(it->second);
    forward_.erase(it);
  }
  FidMap::ErasePath(path);
}

FidMap::Forward::iterator LocalTree::RenamePath(const std::string& oldPath, const std::string& newPath) {
  if (oldPath != newPath) {
    for (const auto& beneath : pathsBeneath(forward_, oldPath))
      FidMap::RenamePath(beneath, newPath + beneath.substr(oldPath.size()));
  }
  return FidMap::RenamePath(oldPath, newPath);
}

LocalTree& localTree() {
  static LocalTree tree;
  return tree;
}

}  // namespace vxa
