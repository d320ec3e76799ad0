#pragma once
// The queue of local file events that survives restarts in "fileEvents.roo",
// and whose length is the setting "ChangeCount".
//
// Every operation takes the engine's queue lock for its own duration; none
// holds it across a send. The queue lives in memory only until setQueueFile() names its file;
// from then on the file and "ChangeCount" follow every change made through
// mergeEvent(), and the engine's sending loop keeps them current with
// popFront(), save() and writeChangeCount().
//
// The event being sent. front() (or takeNext()) takes an event out of the
// reach of merges: a new event never folds into, or removes, an event whose
// send is under way, so popFront() after the send removes exactly what was
// sent. The event keeps its place in the queue, in the file and in count()
// until popFront() removes it or releaseFront() hands it back to merging
// (after a send that did not succeed): it stays between the same neighbours
// whatever merges add or remove around it. A folder move that a merge puts
// in front of it carries its paths along, as it does for every event after
// the move.
//
// Engine's sending loop:
//   FileEvent e;
//   while (queue.front(e)) {
//     if (!SendFileEvent(e) && !userIgnores(e)) { queue.releaseFront(); break; }
//     queue.popFront();
//     queue.writeChangeCount();
//     queue.save();
//   }

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "localfs/file_event.h"
#include "localfs/file_event_merge.h"

namespace vxa {

class FileEventQueue {
 public:
  // lock: the engine's queue lock, which outlives the queue.
  explicit FileEventQueue(std::recursive_mutex& lock) : lock_(lock) {}

  // Names the queue file; the queue becomes persistent.
  void setQueueFile(const std::string& path);
  std::string queueFile() const;
  // The settings key file that receives "ChangeCount" (empty: the current
  // user's key). Tests point it elsewhere.
  void setSettingsKeyFile(const std::string& keyFile);

  // Appends the events of the queue file (without merging); true when the
  // file existed. A torn last line is dropped from the file at once. The
  // caller writes "ChangeCount" afterwards (writeChangeCount()).
  bool load();
  // Rewrites the queue file from the queue.
  bool save();
  // Writes count() as "ChangeCount" (only once the queue is persistent).
  void writeChangeCount();

  // Merges event (MergeFileEvent) and brings the file up to date: appends
  // its line or rewrites the file; then writes "ChangeCount". Returns the
  // merge result.
  int mergeEvent(const FileEvent& event);

  // The front event (and marks it as being sent, see above). False when empty.
  bool front(FileEvent& out);
  // The first event, in queue order, that skip does not reject (and marks
  // it as being sent). False when there is none.
  bool takeNext(FileEvent& out, const std::function<bool(const FileEvent&)>& skip);
  // Removes the front event (the one being sent, if any). False when empty.
  bool popFront();
  // Hands the event being sent back to merging; it stays first.
  void releaseFront();

  std::size_t count() const;
  // True when a pending event names path as its path or second path.
  bool namesPath(const std::string& path) const;
  // A copy of the pending events in queue order.
  std::vector<FileEvent> events() const;
  // Empties the queue in memory (the file is left as it is).
  void clear();
  // Edits the pending events in place (not the one being sent): edit may
  // remove, change or add events. Nothing is merged. The file and
  // "ChangeCount" are then rewritten.
  void edit(const std::function<void(FileEventList&)>& edit);

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;
  FileEventList all() const;
  bool appendOrSave(const FileEvent& event);
  FileEventList::iterator sendingPlace();
  void carryAlong(const FileEvent& move, std::size_t copiesBefore);

  std::recursive_mutex& lock_;
  // Merged into. While an event is being sent, a stand-in that no merge
  // rule matches holds its place here, so that it stays between the same
  // neighbours whatever the merges do around it.
  FileEventList events_;
  std::optional<FileEvent> sending_;  // taken out of merging
  std::string file_;
  std::string settingsKeyFile_;
  bool tailTorn_ = false;
};

}  // namespace vxa
