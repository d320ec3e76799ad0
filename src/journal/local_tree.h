#pragma once
// The local tree: which server item stands behind each local path, as far as
// the last step in step with the server goes. A two-way map between absolute
// local paths and journal entries (and so FIDs), whose erase and rename act
// on whole subtrees. It is the sync journal's in-memory form: the journal
// loads it at start and writes every change through to disk.
//
// Paths compare byte by byte (case-sensitive, plain string order); an entry
// lies beneath folder F when its path starts with F followed by "/".
// No lock of its own: its owner (SyncJournal) serialises the calls.
//
// Each path is kept once, as its parent's node plus its own name (the text
// between two "/"), so a folder's path is shared by everything in it. A
// node is an entry or only a step on the way to some. Entries are returned
// as JournalEntry values built on demand, with their full path.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/fid_index.h"
#include "journal/journal_entry.h"
#include "journal/node_name.h"
#include "journal/slot_list.h"

namespace vxa {

class LocalTree {
 public:
  LocalTree() = default;
  LocalTree(const LocalTree&) = default;
  LocalTree& operator=(const LocalTree&) = default;
  // A moved-from tree is empty.
  LocalTree(LocalTree&& other) noexcept;
  LocalTree& operator=(LocalTree&& other) noexcept;

  std::optional<JournalEntry> find(const std::string& path) const;
  std::optional<JournalEntry> findFid(int32_t fid) const;
  // True when an entry lies at or beneath folder.
  bool anyAtOrBeneath(const std::string& folder) const;
  // The entries at or beneath folder, in path order.
  std::vector<JournalEntry> subtree(const std::string& folder) const;
  // Every entry, in path order.
  std::vector<JournalEntry> entries() const;
  // Calls visit with every entry, in path order (visit must not change the tree).
  void forEach(const std::function<void(const JournalEntry&)>& visit) const;
  size_t size() const { return fids_.size(); }

  // Records entry, replacing any entry of the same path or the same FID.
  void put(const JournalEntry& entry);
  // Erases path and everything beneath it.
  void erase(const std::string& path);
  void eraseFid(int32_t fid);
  // Renames path and everything beneath it (keeping the part after path),
  // FIDs unchanged; entries already at the new paths are replaced.
  void rename(const std::string& path, const std::string& newPath);
  void clear();

 private:
  static constexpr uint32_t kNone = FidIndex::kNone;
  static constexpr uint32_t kRoot = 0;  // the node above the first name of every path
  static constexpr uint32_t kChunk = 1024;

  struct Node {
    NodeName name;
    SlotList children;  // ordered by name
    FileIdentity identity;
    uint32_t parent = kNone;
    int32_t fid = 0;
    int32_t version = 0;
    bool folder = false;
    bool entry = false;  // false: only a step on the way to entries beneath
  };

  Node& node(uint32_t slot) { return chunks_[slot / kChunk][slot % kChunk]; }
  const Node& node(uint32_t slot) const { return chunks_[slot / kChunk][slot % kChunk]; }
  uint32_t child(uint32_t parent, std::string_view name) const;
  uint32_t lookup(std::string_view path) const;
  uint32_t makePath(std::string_view path);
  uint32_t newNode(uint32_t parent, std::string_view name);
  void attach(uint32_t parent, uint32_t slot);
  void detach(uint32_t slot);
  void release(uint32_t slot);
  void unmark(uint32_t slot);
  void prune(uint32_t slot);
  void freeSubtree(uint32_t slot);
  std::string pathOf(uint32_t slot) const;
  JournalEntry entryAt(uint32_t slot, std::string path) const;
  void walk(uint32_t parent, std::string& prefix, const std::function<void(const JournalEntry&)>& visit) const;
  void walkAtOrBeneath(std::string_view folder, const std::function<void(const JournalEntry&)>& visit) const;
  auto fidOf() const {
    return [this](uint32_t slot) { return node(slot).fid; };
  }

  // Nodes in chunks of kChunk, so that growing never moves or doubles them.
  std::vector<std::vector<Node>> chunks_;
  std::vector<uint32_t> free_;
  FidIndex fids_;
};

}  // namespace vxa
