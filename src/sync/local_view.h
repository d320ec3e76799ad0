#pragma once
// Where the journal's items are locally right now: the journal records the
// paths that were last in step with the server, and the queued local moves,
// renames and removals (not yet sent) say where each item went since. The
// view applies them in queue order, as the server will see them applied.
//
// Until something differs from the journal (a queued move, rename or
// removal, a change the pass follows, or the journal's own next change) the
// view reads the journal itself; only then does it take its own copy of the
// journal's items as they were when the view was made. A pass with nothing
// to do so never copies the journal.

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
  // journal outlives the view.
  LocalView(SyncJournal& journal, std::vector<FileEvent> queued);
  ~LocalView();
  LocalView(const LocalView&) = delete;
  LocalView& operator=(const LocalView&) = delete;

  // The journal item now at a local path (its entry's path is that path).
  std::optional<JournalEntry> atPath(const std::string& path) const;
  // The journal item of a FID where it now is; none when the FID is not in
  // the journal or a queued removal took the item.
  std::optional<JournalEntry> ofFid(int32_t fid) const;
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
  void record(const JournalEntry& entry) { own().put(entry); }
  void forget(int32_t fid) { own().eraseFid(fid); }
  void moved(const std::string& from, const std::string& to);

 private:
  // The view's own copy, taken from the journal the first time it is needed.
  LocalTree& own();

  SyncJournal& journal_;
  std::vector<FileEvent> queued_;
  std::optional<LocalTree> current_;
  std::unordered_set<int32_t> removed_;
  std::unordered_set<int32_t> moved_;
};

}  // namespace vxa
