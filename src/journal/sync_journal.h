#pragma once
// The sync journal: for every item that was last in step with the server,
// its path, FID, kind, the local identity of that state and the server
// version; and the local-only items. It survives restarts and crashes:
// SQLite in WAL mode, one transaction per change, written after the step it
// records succeeded on both sides. A crash between the step and its record
// repeats the step, which the engine keeps harmless.
//
// Paths are absolute in the interface and stored relative to the home
// folder, byte for byte (any bytes a Linux name may hold). The journal's
// items are also held in memory as the LocalTree, so reads cost no database
// access.
//
// Thread-safe: every call takes the journal's own lock.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal_entry.h"
#include "journal/local_tree.h"
#include "journal/sqlite_db.h"

namespace vxa {

class SyncJournal {
 public:
  SyncJournal() = default;
  SyncJournal(const SyncJournal&) = delete;
  SyncJournal& operator=(const SyncJournal&) = delete;

  // Opens (creating) the journal file for the home folder and loads it.
  bool open(const std::string& file, const std::string& home, std::string& err);
  bool isOpen() const;
  const std::string& file() const { return file_; }

  std::optional<JournalEntry> byPath(const std::string& path) const;
  std::optional<JournalEntry> byFid(int32_t fid) const;
  // Every entry, in path order.
  std::vector<JournalEntry> entries() const;
  // The entries for which keep is true, in path order (keep runs under the
  // journal's lock and must not call the journal).
  std::vector<JournalEntry> entriesWhere(const std::function<bool(const JournalEntry&)>& keep) const;
  // The entries at or beneath folder, in path order.
  std::vector<JournalEntry> subtree(const std::string& folder) const;
  size_t size() const;
  // A copy of the items as they are now.
  LocalTree items() const;
  // hook runs once, under the journal's lock, right before the next change
  // of the items (put, erase, eraseFid, move, clear), so that a reader can
  // take a copy of them as they were. A later call replaces it; an empty
  // one removes it.
  void beforeNextChange(std::function<void()> hook);

  // Records entry, replacing any entry of the same path or the same FID.
  bool put(const JournalEntry& entry);
  // Forgets path and everything beneath it.
  bool erase(const std::string& path);
  bool eraseFid(int32_t fid);
  // Moves path and everything beneath it to newPath (entries already at the
  // new paths are replaced).
  bool move(const std::string& path, const std::string& newPath);
  // Forgets everything, the local-only items too.
  bool clear();

  std::optional<LocalOnlyEntry> localOnly(const std::string& path) const;
  std::vector<LocalOnlyEntry> localOnlyEntries() const;
  bool markLocalOnly(const LocalOnlyEntry& entry);
  // Forgets path and everything beneath it as local-only.
  bool clearLocalOnly(const std::string& path);

  // The text of the last failed write.
  std::string lastError() const;

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;
  bool load(std::string& err);
  std::string relative(const std::string& path) const;
  std::string absolute(const std::string& relative) const;
  bool fail(const std::string& what);
  bool writeEntry(const JournalEntry& e);
  bool deleteRow(const char* table, const std::string& path);
  void runChangeHook();

  mutable std::recursive_mutex mutex_;
  SqliteDb db_;
  bool open_ = false;
  std::string file_;
  std::string home_;
  LocalTree tree_;
  std::function<void()> changeHook_;
  std::map<std::string, LocalOnlyEntry> localOnly_;
  std::string lastError_;
};

// The journal file of one account, server and home folder in the state
// folder: "<stateDir>/journal-<16 hex digits>.sqlite3".
std::string JournalFilePath(const std::string& stateDir, const std::string& login,
                            const std::string& server, const std::string& home);

}  // namespace vxa
