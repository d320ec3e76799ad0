#pragma once
// Shared pieces of the local file model tests: a temporary folder on disk,
// file helpers, and an event collector that stands in for the event sink.
// Nothing here is process-wide: each test owns its LocalState, or just the
// pieces (queue, busy paths, watcher) it needs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "localfs/file_event.h"
#include "localfs/folder_snapshot.h"
#include "localfs/snapshot_comparison.h"
#include "platform/file_identity.h"
#include "support/test_files.h"

namespace vxa::test {

// Sets the last-access and last-write time, in seconds and nanoseconds
// since 1970. Every call also moves the change time to now.
inline void setWriteTime(const std::string& path, int64_t seconds, int64_t nanoseconds = 0) {
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = nanoseconds;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The identity of path as the scanner sees it (all zero when it is missing).
inline FileIdentity identityOf(const std::string& path) {
  FileIdentity identity;
  readFileIdentity(path, identity);
  return identity;
}

inline uint64_t inodeOf(const std::string& path) { return identityOf(path).inode; }

// Stands in for the event sink and records what it receives, from any thread.
class Collector {
 public:
  void add(FileEvent event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  // The function to hand to ChangeWatcher or CompareSnapshots.
  EventSinkFunction sink() {
    return [this](FileEvent event) { add(std::move(event)); };
  }
  // Everything received so far; the collector is empty afterwards.
  std::vector<FileEvent> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<FileEvent> out;
    out.swap(events_);
    return out;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<FileEvent> events_;
};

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
