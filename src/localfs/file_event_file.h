#pragma once
// The queue file "fileEvents.roo": one event per line, in queue order,
//
//   <kind>,<path>,<second path><blank><CR><LF>
//
// with the kind in decimal. A path that cannot stand in that form (it holds a
// ",", a CR or a LF) is written in the escaped form
//
//   x<kind>,<path>,<second path><blank><CR><LF>
//
// in which "%" stands for "%25", "," for "%2C", CR for "%0D" and LF for "%0A".
// The kind field of a plain line holds digits only, so the leading "x" never
// appears there and plain files read exactly as before.
//
// An event sent since the file was last written whole is recorded by an
// appended line of its own, so that a long run of sends does not rewrite the
// file once per event:
//
//   -<n><CR><LF>
//
// removes the event of the n-th event line of the file (counted from 0,
// removal lines not counted). A reader that does not know these lines skips
// them, as it skips every line without a ",", and sends those events once
// more, which the sync journal makes harmless.
//
// Rewrites go to a temporary file that is fsynced and renamed over the old
// one. A last line without its line end (torn by a power loss) is skipped
// when loading, and an append after such a tail rewrites the file instead
// (see FileEventQueue).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "localfs/file_event.h"
#include "localfs/file_event_merge.h"

namespace vxa {

// The queue file of a user: stateDir + "/fileEvents.roo" (stateDir is the
// user's $XDG_STATE_HOME/nimbrel).
std::string QueueFilePath(const std::string& stateDir);
// Where earlier builds kept it: installDir + "/utils/fileEvents.roo".
std::string FormerQueueFilePath(const std::string& installDir);

// Moves the queue file an earlier build left at former to current, once:
// renamed when current does not exist, else its lines are appended to
// current (removal lines of current name only its own earlier lines; a
// torn last line of current is dropped first). True
// when former was taken over (or there was none); err says why not.
bool TakeOverFormerQueueFile(const std::string& former, const std::string& current, std::string& err);

// The line of one event, line end included.
std::string FileEventLine(const FileEvent& event);
// Reads one line (without its line end). False for a line that is empty, has
// no ",", or whose kind is not a decimal number.
bool ParseFileEventLine(std::string_view line, FileEvent& out);

// The line that records the removal of the event on event line n.
std::string RemovalLine(uint64_t n);

// What LoadFileEvents found besides the events.
struct QueueFileShape {
  bool tornTail = false;      // the last line lacked its line end and was skipped
  std::size_t removals = 0;   // removal lines applied
};

// Appends the events of the file to queue, without merging, leaving out the
// events that removal lines name. False when the file does not exist or
// cannot be read.
bool LoadFileEvents(const std::string& path, FileEventList& queue, QueueFileShape* shape = nullptr);
// Replaces the file with the lines of queue (an empty file for an empty queue).
bool SaveFileEvents(const std::string& path, const FileEventList& queue, std::string* err = nullptr);
// Appends lines (event lines and removal lines) to the file, creating it;
// with durable, fsyncs it.
bool AppendQueueLines(const std::string& path, std::string_view lines, bool durable, std::string* err = nullptr);

}  // namespace vxa
