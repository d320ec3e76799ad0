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

// The stand-in for an event being sent: no merge rule matches its kind, its
// empty path lies beneath no folder, and its second path, the ticket in
// decimal, is no absolute path.
constexpr int32_t kSendingPlace = INT32_MIN;

bool isSendingPlace(const FileEvent& e) { return e.kind == kSendingPlace; }

FileEvent standIn(uint64_t ticket) { return FileEvent{{}, std::to_string(ticket), kSendingPlace}; }

uint64_t ticketOf(const FileEvent& standIn) { return std::stoull(standIn.secondPath); }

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
  if (!sending_.empty())
    for (auto& e : list)
      if (isSendingPlace(e)) e = sending_.at(ticketOf(e));
  return list;
}

FileEventList::iterator FileEventQueue::sendingPlace(uint64_t ticket) {
  const FileEvent place = standIn(ticket);
  return std::find(events_.begin(), events_.end(), place);
}

std::optional<uint64_t> FileEventQueue::firstSending() const {
  if (sending_.empty()) return std::nullopt;
  const auto it = std::find_if(events_.begin(), events_.end(), isSendingPlace);
  if (it == events_.end()) return std::nullopt;
  return ticketOf(*it);
}

// A folder move that a merge put in front of the event being sent is sent
// before it (should the send fail and be repeated), so the event's paths
// inside the moved folder follow it, as the merge does for the events after
// the move.
void FileEventQueue::carryAlong(const FileEvent& move, uint64_t ticket, std::size_t copiesBefore) {
  const auto place = sendingPlace(ticket);
  if (static_cast<std::size_t>(std::count(events_.begin(), place, move)) <= copiesBefore) return;
  const std::string& from = move.secondPath;
  FileEvent& sending = sending_.at(ticket);
  for (std::string* path : {&sending.path, &sending.secondPath})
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
  std::map<uint64_t, std::size_t> copiesBefore;  // of a folder move, before each event being sent
  if (isFolderMove(event))
    for (const auto& [ticket, sending] : sending_)
      copiesBefore[ticket] = static_cast<std::size_t>(std::count(events_.begin(), sendingPlace(ticket), event));
  const int result = MergeFileEvent(events_, event);
  for (const auto& [ticket, copies] : copiesBefore) carryAlong(event, ticket, copies);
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
  if (const auto first = firstSending()) {
    out = sending_.at(*first);
    return true;
  }
  return takeNext(out, nullptr);
}

bool FileEventQueue::takeNext(FileEvent& out, const std::function<bool(const FileEvent&)>& skip) {
  Lock lock(lock_);
  if (!sending_.empty()) return false;  // one send at a time
  return take(out, [&skip](const FileEvent& e, bool) { return skip && skip(e) ? Pick::Pass : Pick::Take; })
      .has_value();
}

std::optional<uint64_t> FileEventQueue::take(FileEvent& out, const Picker& pick) {
  Lock lock(lock_);
  for (auto& e : events_) {
    const bool inFlight = isSendingPlace(e);
    const Pick answer = pick(inFlight ? sending_.at(ticketOf(e)) : e, inFlight);
    if (answer == Pick::Stop) break;
    if (answer != Pick::Take || inFlight) continue;
    const uint64_t ticket = nextTicket_++;
    FileEvent& sending = sending_[ticket];
    sending = std::move(e);
    e = standIn(ticket);
    out = sending;
    return ticket;
  }
  return std::nullopt;
}

bool FileEventQueue::removeSending(uint64_t ticket) {
  const auto place = sendingPlace(ticket);
  if (sending_.erase(ticket) == 0 || place == events_.end()) return false;
  const auto index = static_cast<std::size_t>(std::distance(events_.begin(), place));
  events_.erase(place);
  removedFromFile(index);
  return true;
}

bool FileEventQueue::popFront() {
  Lock lock(lock_);
  if (const auto first = firstSending()) return removeSending(*first);
  if (events_.empty()) return false;
  events_.pop_front();
  removedFromFile(0);
  return true;
}

bool FileEventQueue::remove(uint64_t ticket) {
  Lock lock(lock_);
  return removeSending(ticket);
}

void FileEventQueue::release(uint64_t ticket) {
  Lock lock(lock_);
  const auto it = sending_.find(ticket);
  if (it == sending_.end()) return;
  const auto place = sendingPlace(ticket);
  if (place != events_.end()) *place = std::move(it->second);
  sending_.erase(it);
}

void FileEventQueue::releaseFront() {
  Lock lock(lock_);
  if (const auto first = firstSending()) release(*first);
}

std::size_t FileEventQueue::inFlight() const {
  Lock lock(lock_);
  return sending_.size();
}

std::size_t FileEventQueue::count() const {
  Lock lock(lock_);
  return events_.size();  // the stand-in counts for the event being sent
}

bool FileEventQueue::namesPath(const std::string& path) const {
  if (path.empty()) return false;  // the empty second path of single-path events names nothing
  Lock lock(lock_);
  auto names = [&](const FileEvent& e) { return e.path == path || e.secondPath == path; };
  for (const auto& [ticket, sending] : sending_)
    if (names(sending)) return true;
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
  sending_.clear();
  lines_.clear();
  unwritten_.clear();
  rewrite_ = true;
}

void FileEventQueue::edit(const std::function<void(FileEventList&)>& change) {
  Lock lock(lock_);
  if (sending_.empty()) {
    change(events_);
  } else {
    // The edit does not see the stand-ins of the events being sent. Edits
    // run on the engine's thread between sends; should one come during a
    // send, each event being sent keeps its index.
    std::vector<std::pair<long, FileEventList>> standIns;
    long index = 0;
    for (auto it = events_.begin(); it != events_.end(); ++index) {
      const auto next = std::next(it);
      if (isSendingPlace(*it)) {
        standIns.emplace_back(index, FileEventList());
        standIns.back().second.splice(standIns.back().second.begin(), events_, it);
      }
      it = next;
    }
    change(events_);
    for (auto& [at, place] : standIns) {
      const auto kept = std::min<long>(at, static_cast<long>(events_.size()));
      events_.splice(std::next(events_.begin(), kept), place);
    }
  }
  writeChangeCount();
  save();
}

}  // namespace vxa
