#pragma once
// The activity log: the single sink for status messages. Each message becomes
// one <Entry> element in an XML file whose path the engine sets at start
// (empty: no file), and, when asked, is also shown to the user in an error box
// that does not hold up the caller.
//
// The file is CR LF text. A new file holds exactly four lines (declaration,
// stylesheet reference, <vxa_log name="att"> and </vxa_log>, the last without
// a line end); every message inserts one entry just before the closing tag,
// so the file is a complete document after every write. Inside an entry the
// pairs stand in ascending key order, one element each, with "&" and "<" of
// the value written as "&amp;" and "&lt;". Values in UTF-8 (names in any
// script) are written unchanged; a byte that is not part of valid UTF-8 (a
// local file name may hold any bytes) and a control character other than
// tab, CR and LF are each written as U+FFFD, so the file is always a
// well-formed UTF-8 document.
//
// Threads: any thread may call LogActivity; one lock serialises the whole
// write. The file is opened and closed for each message and held with an
// exclusive flock meanwhile, so readers see complete documents.

#include <mutex>
#include <string>
#include <string_view>

#include "sync/status_message.h"

namespace vxa {

class UserInterface;

class ActivityLog {
 public:
  // The process-wide log.
  static ActivityLog& instance();

  // The file to write; empty writes none. Fixed for the life of the engine.
  void setPath(std::string path);
  std::string path() const;
  // Where error boxes and the activity lines go; without one error boxes
  // are printed to standard error.
  void setUserInterface(UserInterface* ui);

  // Writes one message; showError 1 also shows it in an error box (one
  // "key : value" line per pair), even when no file is configured. Failures
  // to write are not reported.
  void log(std::string_view message, int showError);

  // The line the user interface reports for a message: its status, then
  // the other pairs in brackets.
  static std::string activityLine(const StatusPairs& pairs);
  // The lines of the error box for a message, in key order.
  static std::string boxText(const StatusPairs& pairs);

 private:
  void writeEntry(const StatusPairs& pairs);

  mutable std::mutex mutex_;
  std::string path_;
  UserInterface* ui_ = nullptr;
};

// Reports one status message to the process-wide log.
void LogActivity(std::string_view message, int showError);

}  // namespace vxa
