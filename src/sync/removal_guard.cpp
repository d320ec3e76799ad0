/*
 * Counts the journal items the queued removals would take, subtree by subtree. The user is asked
 * only when that count exceeds both half the tracked items and the floor. On a keep answer, every
 * removal leaves the queue and its path is forgotten in the journal.
 */
#include "sync/removal_guard.h"

#include "journal/sync_journal.h"
#include "localfs/file_event_queue.h"
#include "localfs/local_state.h"
#include "sync/activity_log.h"
#include "sync/sync_session.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

// The same floor as the server pass's question about the Trash.
constexpr size_t kMassRemovalFloor = 20;

bool isRemoval(const FileEvent& e) {
  return e.kind == FileEventKind::RemoveFile || e.kind == FileEventKind::RemoveFolder;
}

}  // namespace

bool ConfirmQueuedRemovals(SyncSession& session) {
  SyncJournal& journal = session.journal();
  FileEventQueue& queue = session.local().queue();
  size_t count = 0;
  for (const FileEvent& e : queue.events())
    if (isRemoval(e)) count += journal.subtree(e.path).size();
  const size_t tracked = journal.size();
  // Example: 30 of 100 passes unasked, 60 of 100 asks, and 15 of 20 passes by the floor.
  if (count <= tracked / 2 || count <= kMassRemovalFloor) return true;
  std::string caption;
  session.settings().readText("Title", caption);
  const std::string text = FormatStatus(
      "%zu of the %zu items your folder shares with the server were deleted here.\n\n"
      "Delete them on the server too, or keep them there and bring them back?",
      count, tracked);
  const size_t answer = session.ui().askChoice(
      caption, text, {"Keep them on the server and bring them back", "Delete them on the server too"}, 0);
  // Index 1 is the second option; any other answer, including the default 0, keeps the items.
  if (answer == 1) {
    session.log(FormatStatus("Status*%zu items deleted here: deleted on the server too", count), 0);
    return true;
  }
  queue.edit([&](FileEventList& list) {
    for (auto it = list.begin(); it != list.end();) {
      if (!isRemoval(*it)) {
        ++it;
        continue;
      }
      journal.erase(it->path);
      it = list.erase(it);
    }
  });
  session.log(FormatStatus("Status*%zu items deleted here: kept on the server, they come back", count), 0);
  return false;
}

}  // namespace vxa
