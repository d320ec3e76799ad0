#include "localfs/file_event_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/tree_move.h"

namespace vxa {
namespace {

constexpr mode_t kQueueFileMode = 0600;  // it names the user's files
constexpr char kEscapedMarker = 'x';

bool needsEscape(const std::string& path) { return path.find_first_of(",\r\n") != std::string::npos; }

std::string escape(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    switch (c) {
      case '%': out += "%25"; break;
      case ',': out += "%2C"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unescape(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool parseKind(std::string_view text, int32_t& kind) {
  if (text.empty() || text.size() > 10) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return false;
  kind = static_cast<int32_t>(value);
  return true;
}

// "-<n>": the removal of the event on event line n.
bool parseRemovalLine(std::string_view line, uint64_t& n) {
  if (line.size() < 2 || line.size() > 20 || line[0] != '-') return false;
  n = 0;
  for (char c : line.substr(1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

std::string allLines(const FileEventList& queue) {
  std::string data;
  for (const auto& event : queue) data += FileEventLine(event);
  return data;
}

}  // namespace

std::string QueueFilePath(const std::string& stateDir) { return joinPath(stateDir, "fileEvents.roo"); }

std::string FormerQueueFilePath(const std::string& installDir) {
  return joinPath(joinPath(installDir, "utils"), "fileEvents.roo");
}

bool TakeOverFormerQueueFile(const std::string& former, const std::string& current, std::string& err) {
  struct stat st;
  if (::stat(former.c_str(), &st) != 0) return true;  // nothing left behind
  // Never over a queue that is here already.
  if (renameNoReplace(former, current)) return true;
  // Another file system, or a queue here already: the former queue's events
  // join this one, and the former file goes only once they are safely in
  // it. Its events are joined, not its lines: a removal line "-<n>" counts
  // event lines of its own file and would name another event here.
  FileEventList formerEvents;
  if (!LoadFileEvents(former, formerEvents)) {
    err = "cannot read " + former;
    return false;
  }
  const std::string lines = allLines(formerEvents);
  std::string existing;
  if (readWholeFile(current, existing) && !existing.empty() && existing.back() != '\n') {
    // A torn last line is dropped, as loading would drop it.
    existing.erase(existing.rfind('\n') == std::string::npos ? 0 : existing.rfind('\n') + 1);
    if (!writeFileAtomically(current, existing + lines, kQueueFileMode, &err)) return false;
  } else if (!lines.empty() && !AppendQueueLines(current, lines, true, &err)) {
    return false;
  }
  if (::unlink(former.c_str()) != 0) {
    err = "cannot remove " + former;
    return false;
  }
  return true;
}

std::string FileEventLine(const FileEvent& event) {
  std::string line;
  if (needsEscape(event.path) || needsEscape(event.secondPath)) {
    line += kEscapedMarker;
    line += std::to_string(event.kind) + "," + escape(event.path) + "," + escape(event.secondPath);
  } else {
    line += std::to_string(event.kind) + "," + event.path + "," + event.secondPath;
  }
  line += " \r\n";
  return line;
}

bool ParseFileEventLine(std::string_view line, FileEvent& out) {
  if (line.empty() || line.find('\0') != std::string_view::npos) return false;
  const bool escaped = line[0] == kEscapedMarker;
  if (escaped) line.remove_prefix(1);
  const size_t first = line.find(',');
  if (first == std::string_view::npos) return false;
  const size_t second = line.find(',', first + 1);
  if (second == std::string_view::npos) return false;
  FileEvent event;
  if (!parseKind(line.substr(0, first), event.kind)) return false;
  std::string_view path = line.substr(first + 1, second - first - 1);
  std::string_view rest = line.substr(second + 1);
  // The second path ends at a further "," (a plain line of a path that held
  // one) or at the blank the writer puts before the line end.
  const size_t third = rest.find(',');
  if (third != std::string_view::npos)
    rest = rest.substr(0, third);
  else if (!rest.empty() && rest.back() == ' ')
    rest.remove_suffix(1);
  if (escaped) {
    if (!unescape(path, event.path) || !unescape(rest, event.secondPath)) return false;
  } else {
    event.path.assign(path);
    event.secondPath.assign(rest);
  }
  out = std::move(event);
  return true;
}

std::string RemovalLine(uint64_t n) { return "-" + std::to_string(n) + "\r\n"; }

bool LoadFileEvents(const std::string& path, FileEventList& queue, QueueFileShape* shape) {
  QueueFileShape found;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  std::string data;
  if (!readWholeFile(path, data)) return false;
  std::vector<FileEvent> events;
  std::vector<bool> removed;
  size_t start = 0;
  while (start < data.size()) {
    const size_t end = data.find('\n', start);
    if (end == std::string::npos) {
      // The last line lacks its line end: a write that power loss cut short.
      found.tornTail = true;
      break;
    }
    std::string_view line(data.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    FileEvent event;
    uint64_t n = 0;
    if (ParseFileEventLine(line, event)) {
      events.push_back(std::move(event));
    } else if (parseRemovalLine(line, n) && n < events.size()) {
      removed.resize(events.size());
      if (!removed[n]) ++found.removals;
      removed[n] = true;
    }
    start = end + 1;
  }
  for (size_t i = 0; i < events.size(); ++i)
    if (i >= removed.size() || !removed[i]) queue.push_back(std::move(events[i]));
  if (shape) *shape = found;
  return true;
}

bool SaveFileEvents(const std::string& path, const FileEventList& queue, std::string* err) {
  return writeFileAtomically(path, allLines(queue), kQueueFileMode, err);
}

bool AppendQueueLines(const std::string& path, std::string_view lines, bool durable, std::string* err) {
  return appendToFile(path, lines, kQueueFileMode, durable, err);
}

}  // namespace vxa
