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

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "journal/journal_entry.h"

namespace vxa {

class LocalTree {
 public:
  const JournalEntry* find(const std::string& path) const;
  const JournalEntry* findFid(int32_t fid) const;
  // The paths at or beneath folder, in order.
  std::vector<std::string> pathsAtOrBeneath(const std::string& folder) const;
  const std::map<std::string, JournalEntry>& entries() const { return byPath_; }
  size_t size() const { return byPath_.size(); }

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

  std::map<std::string, JournalEntry> byPath_;
  std::unordered_map<int32_t, std::string> pathOfFid_;
};

}  // namespace vxa
