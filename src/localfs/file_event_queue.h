#pragma once
// The queue of local file events that survives restarts in "fileEvents.roo",
// and whose length is the setting "ChangeCount".
//
// Every operation takes the engine's queue lock for its own duration; none
// holds it across a send. The queue lives in memory only until
// setQueueFile() names its file; from then on the file and "ChangeCount"
// follow every change made through mergeEvent(), and the engine's sending
// loop keeps them current with popFront(), flush() and writeChangeCount().
//
// The file is written in as few writes as the change allows: a merged event
// appends its line, a sent event appends a removal line, and the file is
// rewritten whole only when a merge changed pending events, when the queue
// ran empty, or when removal lines outnumber the events left. A burst of
// events (beginBurst() ... endBurst(), as the change watcher reports one
// comparison) appends its lines with one fsynced write and writes
// "ChangeCount" once.
//
// The events being sent. front() (or takeNext()) takes an event out of the
// reach of merges: a new event never folds into, or removes, an event whose
// send is under way, so popFront() after the send removes exactly what was
// sent. The event keeps its place in the queue, in the file and in count()
// until popFront() removes it or releaseFront() hands it back to merging
// (after a send that did not succeed): it stays between the same neighbours
// whatever merges add or remove around it. A folder move that a merge puts
// in front of it carries its paths along, as it does for every event after
// the move. take() does the same for several events at once, each known by
// its ticket until remove() or release().
//
// Engine's sending loop:
//   FileEvent e;
//   while (queue.front(e)) {
//     if (!SendFileEvent(e) && !userIgnores(e)) { queue.releaseFront(); break; }
//     queue.popFront();
//     queue.flush(false);              // the removal line, not yet fsynced
//   }
//   queue.flush(true);
//   queue.writeChangeCount();

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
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
  // file existed. A torn last line and removal lines are dropped from the
  // file at once. The caller writes "ChangeCount" afterwards
  // (writeChangeCount()).
  bool load();
  // Rewrites the queue file from the queue.
  bool save();
  // Writes what changed since the file was last written (appended lines, or
  // the whole file when it must be rewritten); with durable, fsynced.
  bool flush(bool durable);
  // Between the two, merged events are only kept in memory; endBurst()
  // writes them with one fsynced write and writes "ChangeCount". Bursts
  // nest; the outermost end writes.
  void beginBurst();
  void endBurst();
  // Writes count() as "ChangeCount" (only once the queue is persistent).
  void writeChangeCount();

  // Merges event (MergeFileEvent) and brings the file up to date: appends
  // its line or rewrites the file; then writes "ChangeCount" (both at the
  // burst's end during a burst). Returns the merge result.
  int mergeEvent(const FileEvent& event);

  // The front event (and marks it as being sent, see above); the first
  // event being sent when there is one. False when empty.
  bool front(FileEvent& out);
  // The first event, in queue order, that skip does not reject (and marks
  // it as being sent). False when there is none, or an event is being sent.
  bool takeNext(FileEvent& out, const std::function<bool(const FileEvent&)>& skip);
  // Removes the first event being sent (the front event when none is) and
  // records its removal for the file (see flush()). False when empty.
  bool popFront();
  // Hands the first event being sent back to merging, in its place.
  void releaseFront();

  // What take() asks of each event, in queue order, the events being sent
  // included (inFlight true; those are never taken again).
  enum class Pick { Pass, Take, Stop };
  using Picker = std::function<Pick(const FileEvent& event, bool inFlight)>;
  // Takes the first event that pick answers Take and marks it as being sent,
  // beside any others being sent. Its ticket; nothing when pick took none
  // (it answered Stop, or the queue ended).
  std::optional<uint64_t> take(FileEvent& out, const Picker& pick);
  // Removes the event of ticket after its send and records its removal for
  // the file. False when it is not being sent (the queue was cleared).
  bool remove(uint64_t ticket);
  // Hands the event of ticket back to merging, in its place.
  void release(uint64_t ticket);
  // The number of events being sent.
  std::size_t inFlight() const;

  std::size_t count() const;
  // True when a pending event names path as its path or second path.
  bool namesPath(const std::string& path) const;
  // A copy of the pending events in queue order.
  std::vector<FileEvent> events() const;
  // Empties the queue in memory (the file is rewritten at its next write).
  void clear();
  // Edits the pending events in place (not the one being sent): edit may
  // remove, change or add events. Nothing is merged. The file and
  // "ChangeCount" are then rewritten.
  void edit(const std::function<void(FileEventList&)>& edit);

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;
  FileEventList all() const;
  // The file holds exactly the queue again (after a load or a rewrite).
  void fileMatches();
  void removedFromFile(std::size_t index);
  FileEventList::iterator sendingPlace(uint64_t ticket);
  // The ticket of the event being sent that comes first in the queue.
  std::optional<uint64_t> firstSending() const;
  void carryAlong(const FileEvent& move, uint64_t ticket, std::size_t copiesBefore);
  bool removeSending(uint64_t ticket);

  std::recursive_mutex& lock_;
  // Merged into. While an event is being sent, a stand-in that no merge
  // rule matches holds its place here, so that it stays between the same
  // neighbours whatever the merges do around it.
  FileEventList events_;
  std::map<uint64_t, FileEvent> sending_;  // taken out of merging, by ticket
  uint64_t nextTicket_ = 1;
  std::string file_;
  std::string settingsKeyFile_;
  // How the file stands against events_: the event line of the file that
  // holds each event (same order), the lines not yet written, and whether
  // the file must be written whole instead.
  std::list<uint64_t> lines_;
  uint64_t nextLine_ = 0;
  std::size_t removalLines_ = 0;
  std::string unwritten_;
  bool rewrite_ = false;
  int burstDepth_ = 0;
};

}  // namespace vxa
