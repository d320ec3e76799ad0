#pragma once
// Which queued local changes may be sent while others are under way.
// Changes that touch related items keep their queue order: an event waits
// while one of its paths is at or beneath a path of another event that is
// being sent, or that is still queued ahead of it. So a folder's creation
// goes before anything inside it, and a rename, move or removal of a folder
// goes neither beside nor ahead of anything under it. An event whose send
// failed in this round holds up only the events that name its item or
// something inside it, as it did when changes went one at a time.
//
// One scan walks the queue from its front: begin(), beingSent() for every
// event being sent (with the paths it was sent with and, where a merge
// carried it along since, with its paths now), and mayGo() for each queued
// event in order until one may go.

#include <set>
#include <string>
#include <vector>

#include "localfs/file_event.h"

namespace vxa {

class SendOrder {
 public:
  // Starts a scan.
  void begin() { heldUp_.clear(); }
  // An event being sent: it holds up every event related to it, wherever
  // that is in the queue.
  void beingSent(const FileEvent& event) { holdUp(event); }
  // The next queued event (not being sent) in queue order: true when it
  // may be sent now; otherwise it holds up what comes after it.
  bool mayGo(const FileEvent& event);
  // The event's send failed in this round: it stays queued and is not sent
  // again until the next round.
  void failed(const FileEvent& event);
  bool anyFailed() const { return !failed_.empty(); }
  // Starts a round: events that failed are tried again.
  void nextRound() { failed_.clear(); }

 private:
  void holdUp(const FileEvent& event);
  // True when path is at, beneath or above a path held up in this scan.
  bool related(const std::string& path) const;

  std::set<std::string> heldUp_;
  std::vector<FileEvent> failed_;
};

}  // namespace vxa
