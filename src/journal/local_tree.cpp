/*
 * Keeps the tree as nodes in fixed-size chunks addressed by slot, each with its name, parent slot
 * and name-sorted children. The entry flag marks journal entries, and fids_ maps each entry's FID
 * to its slot, reading FIDs back through fidOf. Paths resolve name by name from the root, and
 * freed slots are reused through free_. Removals prune ancestors that are neither entries nor hold
 * children, so a non-root step node always has entries beneath it.
 */
#include "journal/local_tree.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vxa {
namespace {

// One step of a walk through a folder's children: a child's own entry, at
// the key "name", or everything beneath it, at the key "name/". Sorting the
// steps by key lists the paths beneath the folder in byte order: "a-b" lies
// between "a" and "a/x".
struct Step {
  // name is the child's name and slot its node; beneath marks the step that stands for the
  // subtree, with key name + "/".
  std::string_view name;
  uint32_t slot;
  bool beneath;
};

// Gives byte i of the step's key: a name byte, then '/' at the end of a beneath step, then -1,
// which sorts a shorter key first. So "a" < "a-b" < "a/", since '-' is below '/'.
int byteAt(const Step& s, size_t i) {
  if (i < s.name.size()) return static_cast<unsigned char>(s.name[i]);
  return s.beneath && i == s.name.size() ? '/' : -1;
}

bool keyLess(const Step& a, const Step& b) {
  const size_t common = std::min(a.name.size(), b.name.size());
  // memcmp is skipped on an empty common part, where a view's data pointer may be null.
  if (common != 0)
    if (int r = std::memcmp(a.name.data(), b.name.data(), common); r != 0) return r < 0;
  // Past the common part only the bytes from byteAt decide; equal keys give false, as a strict
  // order needs.
  const size_t end = std::max(a.name.size() + a.beneath, b.name.size() + b.beneath);
  for (size_t i = common; i < end; ++i)
    if (int ca = byteAt(a, i), cb = byteAt(b, i); ca != cb) return ca < cb;
  return false;
}

// Calls each(name) for the names of path between its "/": "/h/a" gives "", "h", "a".
template <class Each>
void forEachName(std::string_view path, const Each& each) {
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      each(path.substr(start));
      return;
    }
    if (!each(path.substr(start, slash - start))) return;
    start = slash + 1;
  }
}

bool atOrBeneath(std::string_view path, std::string_view folder) {
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

LocalTree::LocalTree(LocalTree&& other) noexcept
    : chunks_(std::move(other.chunks_)), free_(std::move(other.free_)), fids_(std::move(other.fids_)) {
  other.clear();
}

LocalTree& LocalTree::operator=(LocalTree&& other) noexcept {
  if (this != &other) {
    chunks_ = std::move(other.chunks_);
    free_ = std::move(other.free_);
    fids_ = std::move(other.fids_);
    other.clear();
  }
  return *this;
}

uint32_t LocalTree::child(uint32_t parent, std::string_view name) const {
  const SlotList& kids = node(parent).children;
  auto it = std::lower_bound(kids.begin(), kids.end(), name,
                             [this](uint32_t slot, std::string_view n) { return node(slot).name.view() < n; });
  return it != kids.end() && node(*it).name.view() == name ? *it : kNone;
}

uint32_t LocalTree::lookup(std::string_view path) const {
  // An empty tree has no root node yet. The first name of an absolute path is the empty one before
  // its leading "/".
  if (chunks_.empty()) return kNone;
  uint32_t at = kRoot;
  forEachName(path, [&](std::string_view name) {
    at = child(at, name);
    return at != kNone;
  });
  return at;
}

uint32_t LocalTree::makePath(std::string_view path) {
  // The root is created first and takes slot 0 (kRoot), since an empty tree has no free slots.
  if (chunks_.empty()) newNode(kNone, {});
  uint32_t at = kRoot;
  forEachName(path, [&](std::string_view name) {
    const uint32_t next = child(at, name);
    at = next != kNone ? next : newNode(at, name);
    return true;
  });
  return at;
}

uint32_t LocalTree::newNode(uint32_t parent, std::string_view name) {
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    // A full last chunk starts a new one. Reserving kChunk up front keeps appends from
    // reallocating a chunk and moving its nodes.
    if (chunks_.empty() || chunks_.back().size() == kChunk) chunks_.emplace_back().reserve(kChunk);
    // A copied chunk has only the room it holds.
    if (chunks_.back().capacity() < kChunk) chunks_.back().reserve(kChunk);
    // Slots count across chunks: the sixth node of the third chunk gets 2 * 1024 + 5 = 2053.
    slot = static_cast<uint32_t>((chunks_.size() - 1) * kChunk + chunks_.back().size());
    chunks_.back().emplace_back();
  }
  Node& n = node(slot);
  n.name.assign(name);
  n.parent = parent;
  if (parent != kNone) attach(parent, slot);
  return slot;
}

void LocalTree::attach(uint32_t parent, uint32_t slot) {
  SlotList& kids = node(parent).children;
  const std::string_view name = node(slot).name.view();
  auto it = std::lower_bound(kids.begin(), kids.end(), name,
                             [this](uint32_t s, std::string_view n) { return node(s).name.view() < n; });
  kids.insert(static_cast<size_t>(it - kids.begin()), slot);
}

void LocalTree::detach(uint32_t slot) {
  SlotList& kids = node(node(slot).parent).children;
  kids.erase(static_cast<size_t>(std::find(kids.begin(), kids.end(), slot) - kids.begin()));
}

void LocalTree::release(uint32_t slot) {
  node(slot) = Node{};
  free_.push_back(slot);
}

// slot no longer holds an entry; the nodes it leaves unneeded go.
void LocalTree::unmark(uint32_t slot) {
  // The index entry goes first, while the node still holds the FID that erase compares.
  fids_.erase(node(slot).fid, fidOf());
  node(slot).entry = false;
  prune(slot);
}

void LocalTree::prune(uint32_t slot) {
  // The root is never pruned. Climbing stops at the first node that is an entry or still has
  // children.
  while (slot != kRoot && !node(slot).entry && node(slot).children.empty()) {
    const uint32_t parent = node(slot).parent;
    detach(slot);
    release(slot);
    slot = parent;
  }
}

// Frees a detached node and everything beneath it.
void LocalTree::freeSubtree(uint32_t slot) {
  // Uses an explicit stack instead of recursion, so deep trees cannot exhaust the call stack. Each
  // FID leaves the index before release zeroes it.
  std::vector<uint32_t> pending{slot};
  while (!pending.empty()) {
    const uint32_t s = pending.back();
    pending.pop_back();
    Node& n = node(s);
    if (n.entry) fids_.erase(n.fid, fidOf());
    pending.insert(pending.end(), n.children.begin(), n.children.end());
    release(s);
  }
}

std::string LocalTree::pathOf(uint32_t slot) const {
  std::vector<std::string_view> names;
  size_t length = 0;
  for (uint32_t s = slot; s != kRoot; s = node(s).parent) {
    names.push_back(node(s).name.view());
    length += names.back().size() + 1;
  }
  std::string path;
  // length counts each name plus one "/". For "/h/a" (names "a", "h", "") this needs 2 + 2 + 1 - 1
  // = 4 bytes.
  path.reserve(length - 1);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) path += '/';
    path += *it;
  }
  return path;
}

JournalEntry LocalTree::entryAt(uint32_t slot, std::string path) const {
  const Node& n = node(slot);
  return JournalEntry{std::move(path), n.fid, n.folder, n.identity, n.version};
}

std::optional<JournalEntry> LocalTree::find(const std::string& path) const {
  const uint32_t slot = lookup(path);
  if (slot == kNone || !node(slot).entry) return std::nullopt;
  return entryAt(slot, path);
}

std::optional<JournalEntry> LocalTree::findFid(int32_t fid) const {
  const uint32_t slot = fids_.find(fid, fidOf());
  if (slot == kNone) return std::nullopt;
  return entryAt(slot, pathOf(slot));
}

bool LocalTree::anyAtOrBeneath(const std::string& folder) const {
  // A node that is no entry has entries beneath it.
  return lookup(folder) != kNone;
}

// prefix is the path of parent followed by "/" ("" for the root).
void LocalTree::walk(uint32_t parent, std::string& prefix,
                     const std::function<void(const JournalEntry&)>& visit) const {
  std::vector<Step> steps;
  // Each child gives its own step, plus a beneath step only when it has children. For "a" with
  // children and "a-b", the sorted order is "a", "a-b", then everything under "a/".
  for (uint32_t c : node(parent).children) {
    steps.push_back(Step{node(c).name.view(), c, false});
    if (!node(c).children.empty()) steps.push_back(Step{node(c).name.view(), c, true});
  }
  std::sort(steps.begin(), steps.end(), keyLess);
  for (const Step& step : steps) {
    const size_t length = prefix.size();
    prefix += step.name;
    if (!step.beneath) {
      if (node(step.slot).entry) visit(entryAt(step.slot, prefix));
    } else {
      prefix += '/';
      walk(step.slot, prefix, visit);
    }
    // prefix is shared down the recursion and restored here, so no path is copied except into a
    // visited entry.
    prefix.resize(length);
  }
}

void LocalTree::walkAtOrBeneath(std::string_view folder,
                                const std::function<void(const JournalEntry&)>& visit) const {
  const uint32_t slot = lookup(folder);
  if (slot == kNone) return;
  std::string prefix(folder);
  if (node(slot).entry) visit(entryAt(slot, prefix));
  prefix += '/';
  walk(slot, prefix, visit);
}

void LocalTree::forEach(const std::function<void(const JournalEntry&)>& visit) const {
  if (chunks_.empty()) return;
  std::string prefix;
  // From the root's empty prefix, the child "" and its beneath step give "/", so "/h/a" is built
  // as "/", "/h/", "/h/a".
  walk(kRoot, prefix, visit);
}

std::vector<JournalEntry> LocalTree::entries() const {
  std::vector<JournalEntry> out;
  out.reserve(size());
  forEach([&](const JournalEntry& e) { out.push_back(e); });
  return out;
}

std::vector<JournalEntry> LocalTree::subtree(const std::string& folder) const {
  std::vector<JournalEntry> out;
  walkAtOrBeneath(folder, [&](const JournalEntry& e) { out.push_back(e); });
  return out;
}

void LocalTree::put(const JournalEntry& entry) {
  // The FID's old entry goes first, and its nodes are pruned when nothing else needs them.
  // makePath recreates any that are still needed.
  if (const uint32_t old = fids_.find(entry.fid, fidOf()); old != kNone) unmark(old);
  const uint32_t slot = makePath(entry.path);
  // An entry already at this path with another FID loses its index entry.
  if (node(slot).entry) fids_.erase(node(slot).fid, fidOf());
  Node& n = node(slot);
  n.fid = entry.fid;
  n.folder = entry.folder;
  n.identity = entry.identity;
  n.version = entry.version;
  n.entry = true;
  fids_.insert(entry.fid, slot, fidOf());
}

void LocalTree::erase(const std::string& path) {
  const uint32_t slot = lookup(path);
  if (slot == kNone) return;
  const uint32_t parent = node(slot).parent;
  // Detaching first lets freeSubtree work without the parent; the prune afterwards removes
  // ancestors left empty.
  detach(slot);
  freeSubtree(slot);
  prune(parent);
}

void LocalTree::eraseFid(int32_t fid) {
  // Only this entry goes. Nodes beneath it stay, and the node itself stays as a step when it has
  // children.
  if (const uint32_t slot = fids_.find(fid, fidOf()); slot != kNone) unmark(slot);
}

void LocalTree::rename(const std::string& path, const std::string& newPath) {
  if (path == newPath) return;
  const uint32_t slot = lookup(path);
  if (slot == kNone) return;
  // The node can move whole only when the target is not inside path, which would hang it beneath
  // itself, and nothing lies at the new path yet.
  if (!atOrBeneath(newPath, path) && lookup(newPath) == kNone) {
    // Nothing at or beneath the new path: the node moves with all beneath it.
    const size_t slash = newPath.rfind('/');
    const uint32_t oldParent = node(slot).parent;
    detach(slot);
    // A new path without "/" goes under the root. The parent is made after detaching and pruning
    // comes last, so an old parent that is also on the new path keeps its node.
    const uint32_t newParent =
        slash == std::string::npos ? kRoot : makePath(std::string_view(newPath).substr(0, slash));
    node(slot).name.assign(std::string_view(newPath).substr(slash == std::string::npos ? 0 : slash + 1));
    node(slot).parent = newParent;
    attach(newParent, slot);
    prune(oldParent);
    return;
  }
  // Onto entries already there, or into itself: entry by entry.
  std::vector<JournalEntry> moved = subtree(path);
  // Each path keeps its part after path: renaming "/a" to "/a/b" turns "/a/x" into "/a/b/x". put
  // then replaces entries already there by path or FID.
  for (JournalEntry& e : moved) e.path = newPath + e.path.substr(path.size());
  erase(path);
  for (const JournalEntry& e : moved) put(e);
}

void LocalTree::clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  free_.clear();
  free_.shrink_to_fit();
  fids_.clear();
}

}  // namespace vxa
