#pragma once
// Shared pieces of the local file model tests: a temporary folder on disk,
// file helpers, an event collector that stands in for the event sink, and a
// reset of the process-wide structures between tests.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "localfs/change_watcher.h"
#include "localfs/fid_map.h"
#include "localfs/file_event.h"
#include "localfs/file_event_queue.h"
#include "localfs/file_event_sink.h"
#include "localfs/folder_snapshot.h"
#include "localfs/snapshot_comparison.h"
#include "localfs/suppressed_paths.h"
#include "platform/file_time.h"
#include "support/test_files.h"

namespace vxa::test {

// Sets the last-write time, in seconds and nanoseconds since 1970.
inline void setWriteTime(const std::string& path, int64_t seconds, int64_t nanoseconds = 0) {
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = nanoseconds;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Stands in for the event sink and records what it receives.
class Collector {
 public:
  static void sink(FileEvent event) {
    std::lock_guard<std::mutex> lock(mutex());
    events().push_back(std::move(event));
  }
  static std::vector<FileEvent> take() {
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<FileEvent> out;
    out.swap(events());
    return out;
  }
  static size_t size() {
    std::lock_guard<std::mutex> lock(mutex());
    return events().size();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<FileEvent>& events() {
    static std::vector<FileEvent> e;
    return e;
  }
};

// Puts the process-wide structures back to their starting state.
inline void resetLocalState() {
  changeWatcher().StopWatcher();
  watchedRoots().clear();
  localTree().Clear();
  fileEventQueue().clear();
  fileEventQueue().setQueueFile("");
  fileEventQueue().setSettingsKeyFile("");
  {
    std::lock_guard<std::recursive_mutex> lock(queueLock());
    suppressedPaths().clear();
  }
  SetFileEventSinkHooks({});
  SetEventSink(nullptr);
  Collector::take();
}

inline FileEvent ev(int32_t kind, const std::string& path, const std::string& second = {}) {
  return FileEvent{path, second, kind};
}

inline const char* kindName(int32_t kind) {
  static const char* names[] = {"AddFile",  "AddFolder",  "RemoveFile", "RemoveFolder", "PublishFile",
                                "MoveFile", "MoveFolder", "RenameFile", "RenameFolder", "FileNotReady"};
  return kind >= 0 && kind <= 9 ? names[kind] : "?";
}

}  // namespace vxa::test

namespace vxa {
// Readable failure messages for events.
inline void PrintTo(const FileEvent& e, std::ostream* os) {
  *os << test::kindName(e.kind) << "(" << e.path;
  if (!e.secondPath.empty()) *os << " <- " << e.secondPath;
  *os << ")";
}
}  // namespace vxa
