#include "localfs/file_event_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/settings/settings_store.h"
#include "localfs/file_event_file.h"
#include "localfs/queue_lock.h"
#include "platform/unique_fd.h"

namespace vxa {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// True when the file is missing, empty or ends with a complete line, so that
// a line appended to it stands on its own.
bool endsWithCompleteLine(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return true;
  const off_t size = ::lseek(fd.get(), 0, SEEK_END);
  if (size <= 0) return size == 0;
  char last = 0;
  return ::pread(fd.get(), &last, 1, size - 1) == 1 && last == '\n';
}

}  // namespace

void FileEventQueue::setQueueFile(const std::string& path) {
  Lock lock(queueLock());
  file_ = path;
}

std::string FileEventQueue::queueFile() const {
  Lock lock(queueLock());
  return file_;
}

void FileEventQueue::setSettingsKeyFile(const std::string& keyFile) {
  Lock lock(queueLock());
  settingsKeyFile_ = keyFile;
}

bool FileEventQueue::load() {
  Lock lock(queueLock());
  if (file_.empty()) return false;
  bool torn = false;
  if (!LoadFileEvents(file_, events_, &torn)) return false;
  if (torn) save();  // drop the torn line from the file, too
  return true;
}

FileEventList FileEventQueue::all() const {
  FileEventList list;
  if (sending_) list.push_back(*sending_);
  list.insert(list.end(), events_.begin(), events_.end());
  return list;
}

bool FileEventQueue::save() {
  Lock lock(queueLock());
  if (file_.empty()) return true;
  return SaveFileEvents(file_, all());
}

void FileEventQueue::writeChangeCount() {
  Lock lock(queueLock());
  if (file_.empty()) return;
  SettingsStore store = settingsKeyFile_.empty() ? SettingsStore() : SettingsStore(settingsKeyFile_);
  store.writeNumber("ChangeCount", static_cast<uint32_t>(count()));
}

bool FileEventQueue::appendOrSave(const FileEvent& event) {
  if (file_.empty()) return true;
  // After a torn tail an appended line would be glued to the fragment, and
  // after a failed append the file is behind: rewrite it whole instead.
  if (endsWithCompleteLine(file_) && AppendFileEventLine(file_, event)) return true;
  return save();
}

int FileEventQueue::mergeEvent(const FileEvent& event) {
  Lock lock(queueLock());
  const int result = MergeFileEvent(events_, event);
  writeChangeCount();
  if (result == MergeResult::Appended) {
    // With an event being sent the file still holds it first, so the new
    // line simply follows.
    appendOrSave(event);
  } else if (result == MergeResult::Rewrite) {
    save();
  }
  return result;
}

bool FileEventQueue::front(FileEvent& out) {
  Lock lock(queueLock());
  if (!sending_) {
    if (events_.empty()) return false;
    sending_ = std::move(events_.front());
    events_.pop_front();
  }
  out = *sending_;
  return true;
}

bool FileEventQueue::popFront() {
  Lock lock(queueLock());
  if (sending_) {
    sending_.reset();
    return true;
  }
  if (events_.empty()) return false;
  events_.pop_front();
  return true;
}

void FileEventQueue::releaseFront() {
  Lock lock(queueLock());
  if (!sending_) return;
  events_.push_front(std::move(*sending_));
  sending_.reset();
}

std::size_t FileEventQueue::count() const {
  Lock lock(queueLock());
  return events_.size() + (sending_ ? 1 : 0);
}

bool FileEventQueue::namesPath(const std::string& path) const {
  if (path.empty()) return false;  // the empty second path of single-path events names nothing
  Lock lock(queueLock());
  auto names = [&](const FileEvent& e) { return e.path == path || e.secondPath == path; };
  if (sending_ && names(*sending_)) return true;
  for (const auto& e : events_)
    if (names(e)) return true;
  return false;
}

std::vector<FileEvent> FileEventQueue::events() const {
  Lock lock(queueLock());
  const FileEventList list = all();
  return std::vector<FileEvent>(list.begin(), list.end());
}

void FileEventQueue::clear() {
  Lock lock(queueLock());
  events_.clear();
  sending_.reset();
}

FileEventQueue& fileEventQueue() {
  static FileEventQueue queue;
  return queue;
}

}  // namespace vxa
