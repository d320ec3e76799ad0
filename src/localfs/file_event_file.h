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
// Rewrites go to a temporary file that is fsynced and renamed over the old
// one; appended lines are fsynced. A last line without its line end (torn by
// a power loss) is skipped when loading, and an append after such a tail
// rewrites the file instead (see FileEventQueue).

#include <string>
#include <string_view>

#include "localfs/file_event.h"
#include "localfs/file_event_merge.h"

namespace vxa {

// installDir + "/utils/fileEvents.roo".
std::string QueueFilePath(const std::string& installDir);

// The line of one event, line end included.
std::string FileEventLine(const FileEvent& event);
// Reads one line (without its line end). False for a line that is empty, has
// no ",", or whose kind is not a decimal number.
bool ParseFileEventLine(std::string_view line, FileEvent& out);

// Appends the events of the file to queue, without merging. False when the
// file does not exist or cannot be read. tornTail (when given) tells whether
// the last line lacked its line end and was skipped.
bool LoadFileEvents(const std::string& path, FileEventList& queue, bool* tornTail = nullptr);
// Replaces the file with the lines of queue (an empty file for an empty queue).
bool SaveFileEvents(const std::string& path, const FileEventList& queue, std::string* err = nullptr);
// Appends the line of event to the file (creating it) and fsyncs it.
bool AppendFileEventLine(const std::string& path, const FileEvent& event, std::string* err = nullptr);

}  // namespace vxa
