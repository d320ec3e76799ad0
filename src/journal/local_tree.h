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
// Each entry is kept once, ordered by its own path; the FID index points at
// the entry instead of holding a copy of the path.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "journal/journal_entry.h"

namespace vxa {

class LocalTree {
 public:
  // Orders entries by path, and finds them by a path alone.
  struct ByPath {
    using is_transparent = void;
    bool operator()(const JournalEntry& a, const JournalEntry& b) const { return a.path < b.path; }
    bool operator()(const JournalEntry& a, std::string_view b) const { return a.path < b; }
    bool operator()(std::string_view a, const JournalEntry& b) const { return a < b.path; }
  };
  using Entries = std::set<JournalEntry, ByPath>;

  LocalTree() = default;
  // A copy gets an index of its own entries.
  LocalTree(const LocalTree& other);
  LocalTree& operator=(const LocalTree& other);
  LocalTree(LocalTree&&) = default;
  LocalTree& operator=(LocalTree&&) = default;

  const JournalEntry* find(const std::string& path) const;
  const JournalEntry* findFid(int32_t fid) const;
  // The paths at or beneath folder, in order.
  std::vector<std::string> pathsAtOrBeneath(const std::string& folder) const;
  // Every entry, in path order.
  const Entries& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }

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
  void eraseOne(const std::string& path);
  void indexAll();

  Entries entries_;
  // Points into entries_; set nodes never move while they exist.
  std::unordered_map<int32_t, const JournalEntry*> byFid_;
};

}  // namespace vxa
