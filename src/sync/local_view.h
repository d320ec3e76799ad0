#pragma once
// Where the journal's items are locally right now: the journal records the
// paths that were last in step with the server, and the queued local moves,
// renames and removals (not yet sent) say where each item went since. The
// view applies them in queue order, as the server will see them applied.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "journal/local_tree.h"
#include "localfs/file_event.h"

namespace vxa {

class SyncJournal;

class LocalView {
 public:
  LocalView(const SyncJournal& journal, std::vector<FileEvent> queued);

  // The journal item now at a local path (its entry's path is that path).
  const JournalEntry* atPath(const std::string& path) const { return current_.find(path); }
  // The journal item of a FID where it now is; nullptr when the FID is not
  // in the journal or a queued removal took the item.
  const JournalEntry* ofFid(int32_t fid) const { return current_.findFid(fid); }
  // True when a queued removal took the journal item of fid.
  bool removedLocally(int32_t fid) const { return removed_.count(fid) != 0; }
  // True when a queued move or rename took the item of fid itself elsewhere
  // (items inside a moved folder keep their place in it).
  bool movedLocally(int32_t fid) const { return moved_.count(fid) != 0; }

  const std::vector<FileEvent>& queued() const { return queued_; }
  // True when a queued event has path as its path or second path.
  bool names(const std::string& path) const;
  // True when a queued event has a path or second path at or beneath folder.
  bool namesAtOrBeneath(const std::string& folder) const;
  // The kind of the first queued event whose path is path.
  std::optional<int32_t> kindFor(const std::string& path) const;
  // True when a queued add or publish sends the content of path.
  bool contentQueued(const std::string& path) const;

  // Follow what the server pass changes meanwhile, so that its later
  // decisions see it: an item recorded in the journal where it now is,
  // items forgotten, a local move (which the queued events follow too).
  void record(const JournalEntry& entry) { current_.put(entry); }
  void forget(int32_t fid) { current_.eraseFid(fid); }
  void moved(const std::string& from, const std::string& to);

 private:
  std::vector<FileEvent> queued_;
  LocalTree current_;
  std::unordered_set<int32_t> removed_;
  std::unordered_set<int32_t> moved_;
};

}  // namespace vxa
