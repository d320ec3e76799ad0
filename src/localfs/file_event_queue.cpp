#include "localfs/file_event_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iterator>

#include "settings/settings_store.h"
#include "localfs/file_event_file.h"
#include "platform/paths.h"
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

// The stand-in for the event being sent: no merge rule matches its kind,
// and its empty paths lie beneath no folder.
constexpr int32_t kSendingPlace = INT32_MIN;

bool isSendingPlace(const FileEvent& e) { return e.kind == kSendingPlace; }

bool isAtOrBeneath(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == kPathSeparator);
}

bool isFolderMove(const FileEvent& e) {
  return e.kind == FileEventKind::MoveFolder || e.kind == FileEventKind::RenameFolder;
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
  const bool queuedBefore = !events_.empty();
  QueueFileShape shape;
  if (!LoadFileEvents(file_, events_, &shape)) return false;
  // The torn line and the removal lines leave the file, and events queued
  // before it was named join it.
  if (shape.tornTail || shape.removals > 0 || queuedBefore)
    save();
  else
    fileMatches();
  return true;
}

void FileEventQueue::fileMatches() {
  lines_.clear();
  for (uint64_t n = 0; n < events_.size(); ++n) lines_.push_back(n);
  nextLine_ = events_.size();
  removalLines_ = 0;
  unwritten_.clear();
  rewrite_ = false;
}

FileEventList FileEventQueue::all() const {
  FileEventList list(events_.begin(), events_.end());
  if (sending_)
    for (auto& e : list)
      if (isSendingPlace(e)) e = *sending_;
  return list;
}

FileEventList::iterator FileEventQueue::sendingPlace() {
  return std::find_if(events_.begin(), events_.end(), isSendingPlace);
}

// A folder move that a merge put in front of the event being sent is sent
// before it (should the send fail and be repeated), so the event's paths
// inside the moved folder follow it, as the merge does for the events after
// the move.
void FileEventQueue::carryAlong(const FileEvent& move, std::size_t copiesBefore) {
  const auto place = sendingPlace();
  if (static_cast<std::size_t>(std::count(events_.begin(), place, move)) <= copiesBefore) return;
  const std::string& from = move.secondPath;
  for (std::string* path : {&sending_->path, &sending_->secondPath})
    if (!path->empty() && isAtOrBeneath(*path, from)) *path = move.path + path->substr(from.size());
}

bool FileEventQueue::save() {
  Lock lock(lock_);
  if (file_.empty()) return true;
  if (!SaveFileEvents(file_, all())) {
    rewrite_ = true;  // tried again at the next write
    return false;
  }
  fileMatches();
  return true;
}

bool FileEventQueue::flush(bool durable) {
  Lock lock(lock_);
  if (file_.empty()) return true;
  // After a torn tail an appended line would be glued to the fragment.
  if (!unwritten_.empty() && !endsWithCompleteLine(file_)) rewrite_ = true;
  if (rewrite_) return save();
  if (unwritten_.empty()) return true;
  if (!AppendQueueLines(file_, unwritten_, durable)) return save();  // the file is behind: whole
  unwritten_.clear();
  return true;
}

void FileEventQueue::beginBurst() {
  Lock lock(lock_);
  ++burstDepth_;
}

void FileEventQueue::endBurst() {
  Lock lock(lock_);
  if (burstDepth_ == 0 || --burstDepth_ > 0) return;
  flush(true);
  writeChangeCount();
}

// Removal lines are worth their place while they are few against the
// events left; past that the file is written whole again.
void FileEventQueue::removedFromFile(std::size_t index) {
  if (index >= lines_.size()) {  // the file did not follow the queue: write it whole
    rewrite_ = true;
    return;
  }
  auto line = std::next(lines_.begin(), static_cast<long>(index));
  if (events_.empty()) {
    rewrite_ = true;  // an empty queue is an empty file
  } else if (!rewrite_) {
    unwritten_ += RemovalLine(*line);
    constexpr std::size_t kFewRemovals = 64;
    if (++removalLines_ > kFewRemovals && removalLines_ > events_.size()) rewrite_ = true;
  }
  lines_.erase(line);
}

void FileEventQueue::writeChangeCount() {
  Lock lock(lock_);
  if (file_.empty()) return;
  SettingsStore store = settingsKeyFile_.empty() ? SettingsStore() : SettingsStore(settingsKeyFile_);
  store.writeNumber("ChangeCount", static_cast<uint32_t>(count()));
}

int FileEventQueue::mergeEvent(const FileEvent& event) {
  Lock lock(lock_);
  const bool carry = sending_ && isFolderMove(event);
  const std::size_t copiesBefore =
      carry ? static_cast<std::size_t>(std::count(events_.begin(), sendingPlace(), event)) : 0;
  const int result = MergeFileEvent(events_, event);
  if (carry) carryAlong(event, copiesBefore);
  if (result == MergeResult::Appended) {
    // With an event being sent the file still holds it at its place, before
    // the new line, which simply follows.
    lines_.push_back(nextLine_++);
    if (!rewrite_) unwritten_ += FileEventLine(event);
  }
  if (result == MergeResult::Rewrite || lines_.size() != events_.size()) rewrite_ = true;
  if (burstDepth_ == 0) {
    writeChangeCount();
    flush(true);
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
  for (auto& e : events_) {
    if (skip && skip(e)) continue;
    sending_ = std::move(e);
    e = FileEvent{{}, {}, kSendingPlace};
    out = *sending_;
    return true;
  }
  return false;
}

bool FileEventQueue::popFront() {
  Lock lock(lock_);
  std::size_t index = 0;
  if (sending_) {
    const auto place = sendingPlace();
    index = static_cast<std::size_t>(std::distance(events_.begin(), place));
    events_.erase(place);
    sending_.reset();
  } else {
    if (events_.empty()) return false;
    events_.pop_front();
  }
  removedFromFile(index);
  return true;
}

void FileEventQueue::releaseFront() {
  Lock lock(lock_);
  if (!sending_) return;
  *sendingPlace() = std::move(*sending_);
  sending_.reset();
}

std::size_t FileEventQueue::count() const {
  Lock lock(lock_);
  return events_.size();  // the stand-in counts for the event being sent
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
  lines_.clear();
  unwritten_.clear();
  rewrite_ = true;
}

void FileEventQueue::edit(const std::function<void(FileEventList&)>& change) {
  Lock lock(lock_);
  if (!sending_) {
    change(events_);
  } else {
    // The edit does not see the stand-in of the event being sent. Edits
    // run on the engine's thread between sends; should one come during a
    // send, the event keeps its index.
    auto place = sendingPlace();
    const auto index = std::distance(events_.begin(), place);
    FileEventList standIn;
    standIn.splice(standIn.begin(), events_, place);
    change(events_);
    const auto kept = std::min<long>(index, static_cast<long>(events_.size()));
    events_.splice(std::next(events_.begin(), kept), standIn);
  }
  writeChangeCount();
  save();
}

}  // namespace vxa
