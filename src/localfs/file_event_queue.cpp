#include "localfs/file_event_queue.h"

#include <fcntl.h>
#include <algorithm>
#include <iterator>
#include <unistd.h>

#include "engine/settings/settings_store.h"
#include "localfs/file_event_file.h"
#include "platform/unique_fd.h"

namespace vxa {
namespace {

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
  Lock lock(lock_);
  file_ = path;
}

std::string FileEventQueue::queueFile() const {
  Lock lock(lock_);
  return file_;
}

void FileEventQueue::setSettingsKeyFile(const std::string& keyFile) {
  Lock lock(lock_);
  settingsKeyFile_ = keyFile;
}

bool FileEventQueue::load() {
  Lock lock(lock_);
  if (file_.empty()) return false;
  bool torn = false;
  if (!LoadFileEvents(file_, events_, &torn)) return false;
  if (torn) save();  // drop the torn line from the file, too
  return true;
}

FileEventList FileEventQueue::all() const {
  FileEventList list(events_.begin(), events_.end());
  if (sending_) list.insert(std::next(list.begin(), static_cast<long>(std::min(sendingIndex_, list.size()))), *sending_);
  return list;
}

bool FileEventQueue::save() {
  Lock lock(lock_);
  if (file_.empty()) return true;
  return SaveFileEvents(file_, all());
}

void FileEventQueue::writeChangeCount() {
  Lock lock(lock_);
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
  Lock lock(lock_);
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
  Lock lock(lock_);
  if (sending_) {
    out = *sending_;
    return true;
  }
  return takeNext(out, nullptr);
}

bool FileEventQueue::takeNext(FileEvent& out, const std::function<bool(const FileEvent&)>& skip) {
  Lock lock(lock_);
  if (sending_) return false;  // one send at a time
  std::size_t index = 0;
  for (auto it = events_.begin(); it != events_.end(); ++it, ++index) {
    if (skip && skip(*it)) continue;
    sending_ = std::move(*it);
    sendingIndex_ = index;
    events_.erase(it);
    out = *sending_;
    return true;
  }
  return false;
}

bool FileEventQueue::popFront() {
  Lock lock(lock_);
  if (sending_) {
    sending_.reset();
    return true;
  }
  if (events_.empty()) return false;
  events_.pop_front();
  return true;
}

void FileEventQueue::releaseFront() {
  Lock lock(lock_);
  if (!sending_) return;
  events_.insert(std::next(events_.begin(), static_cast<long>(std::min(sendingIndex_, events_.size()))),
                 std::move(*sending_));
  sending_.reset();
}

std::size_t FileEventQueue::count() const {
  Lock lock(lock_);
  return events_.size() + (sending_ ? 1 : 0);
}

bool FileEventQueue::namesPath(const std::string& path) const {
  if (path.empty()) return false;  // the empty second path of single-path events names nothing
  Lock lock(lock_);
  auto names = [&](const FileEvent& e) { return e.path == path || e.secondPath == path; };
  if (sending_ && names(*sending_)) return true;
  for (const auto& e : events_)
    if (names(e)) return true;
  return false;
}

std::vector<FileEvent> FileEventQueue::events() const {
  Lock lock(lock_);
  const FileEventList list = all();
  return std::vector<FileEvent>(list.begin(), list.end());
}

void FileEventQueue::clear() {
  Lock lock(lock_);
  events_.clear();
  sending_.reset();
}

void FileEventQueue::edit(const std::function<void(FileEventList&)>& change) {
  Lock lock(lock_);
  change(events_);
  writeChangeCount();
  save();
}

}  // namespace vxa
