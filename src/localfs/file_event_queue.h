#pragma once
// The queue of local file events that survives restarts in "fileEvents.roo",
// and whose length is the setting "ChangeCount".
//
// Every operation takes queueLock() for its own duration; none holds it across
// a send. The queue lives in memory only until setQueueFile() names its file;
// from then on the file and "ChangeCount" follow every change made through
// mergeEvent(), and the engine's sending loop keeps them current with
// popFront(), save() and writeChangeCount().
//
// The event being sent. front() takes the front event out of the reach of
// merges: a new event never folds into, or removes, an event whose send is
// under way, so popFront() after the send removes exactly what was sent. The
// event stays first in the queue, in the file and in count() until popFront()
// removes it or releaseFront() hands it back to merging (after a send that was
// not attempted).
//
// Engine's sending loop:
//   FileEvent e;
//   while (fileEventQueue().front(e)) {
//     if (!SendFileEvent(e) && !userIgnores(e)) { fileEventQueue().releaseFront(); break; }
//     fileEventQueue().popFront();
//     fileEventQueue().writeChangeCount();
//     fileEventQueue().save();
//   }

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "localfs/file_event.h"
#include "localfs/file_event_merge.h"

namespace vxa {

class FileEventQueue {
 public:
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

 private:
  FileEventList all() const;
  bool appendOrSave(const FileEvent& event);

  FileEventList events_;              // merged into
  std::optional<FileEvent> sending_;  // taken out of merging; logically first
  std::string file_;
  std::string settingsKeyFile_;
  bool tailTorn_ = false;
};

// The process-wide queue.
FileEventQueue& fileEventQueue();

}  // namespace vxa
