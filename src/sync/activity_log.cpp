#include "sync/activity_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/unique_fd.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

constexpr std::string_view kInitialLines =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"log.xsl\"?>\r\n"
    "<vxa_log name=\"att\">\r\n"
    "</vxa_log>";
constexpr std::string_view kClosingTag = "</vxa_log>";
constexpr size_t kTailSize = 32;

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
size_t utf8SequenceAt(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  size_t need;
  unsigned min;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) need = 2, min = 0x80;
  else if ((c & 0xF0) == 0xE0) need = 3, min = 0x800;
  else if ((c & 0xF8) == 0xF0) need = 4, min = 0x10000;
  else return 0;
  if (i + need > text.size()) return 0;
  unsigned code = c & (0x7F >> need);
  for (size_t k = 1; k < need; ++k) {
    const unsigned char d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    code = (code << 6) | (d & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return need;
}

// Element text: "&" and "<" escaped; bytes that are not valid UTF-8, and
// control characters XML cannot hold (all but tab, CR and LF), become U+FFFD
// so the document stays well formed whatever a file name holds.
std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
      ++i;
    } else if (c == '<') {
      out += "&lt;";
      ++i;
    } else if (const size_t n = utf8SequenceAt(text, i);
               n == 0 || (n == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' &&
                          c != '\n' && c != '\r')) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Element names come from the engine's own keys; anything that could break
// the markup is replaced.
std::string elementName(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || c == '<' || c == '>' || c == '&' || c == '/' || c == '"' || c == '\'' ||
        c == '=')
      c = '_';
  }
  return out;
}

std::string entryText(const StatusPairs& pairs) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);

  std::string text = "  <Entry Date=\"";
  text += date;
  text += "\" Time=\"";
  text += time;
  text += "\">\r\n";
  for (const auto& [key, value] : pairs) {
    const std::string name = elementName(key);
    text += "    <" + name + ">" + escapeText(value) + "</" + name + ">\r\n";
  }
  text += "  </Entry>\r\n";
  return text;
}

}  // namespace

ActivityLog& ActivityLog::instance() {
  static ActivityLog log;
  return log;
}

void ActivityLog::setPath(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = std::move(path);
}

std::string ActivityLog::path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

void ActivityLog::setUserInterface(UserInterface* ui) {
  std::lock_guard<std::mutex> lock(mutex_);
  ui_ = ui;
}

std::string ActivityLog::boxText(const StatusPairs& pairs) {
  std::string text;
  for (const auto& [key, value] : pairs) text += key + " : " + value + "\n";
  return text;
}

void ActivityLog::log(std::string_view message, int showError) {
  std::lock_guard<std::mutex> lock(mutex_);
  const StatusPairs pairs = ParseStatusMessage(message);
  if (!path_.empty()) writeEntry(pairs);
  if (showError == 1) {
    const std::string text = boxText(pairs);
    if (ui_) {
      ui_->showErrorBoxAsync(text);
    } else {
      std::fprintf(stderr, "Error:\n%s", text.c_str());
    }
  }
}

void ActivityLog::writeEntry(const StatusPairs& pairs) {
  UniqueFd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return;
  // Other writers (a second engine on the same file) wait; readers do not.
  if (::flock(fd.get(), LOCK_EX) != 0) return;

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return;
  std::string closing;
  if (st.st_size == 0) {
    // A new (or emptied) file starts with the four initial lines.
    if (!writeAll(fd.get(), kInitialLines)) return;
    st.st_size = static_cast<off_t>(kInitialLines.size());
  }

  // The tail: up to 32 bytes before the end; the entry goes in at its last
  // "<", which begins the closing root tag.
  const off_t tailStart = st.st_size > static_cast<off_t>(kTailSize)
                              ? st.st_size - static_cast<off_t>(kTailSize)
                              : 0;
  char tail[kTailSize];
  const ssize_t got = ::pread(fd.get(), tail, sizeof tail, tailStart);
  if (got < 0) return;
  const std::string_view tailText(tail, static_cast<size_t>(got));
  off_t insertAt = st.st_size;
  const size_t lt = tailText.rfind('<');
  if (lt != std::string_view::npos) {
    closing = std::string(tailText.substr(lt));
    insertAt = tailStart + static_cast<off_t>(lt);
  } else {
    // No closing tag where one belongs: append and close the document.
    closing = std::string(kClosingTag);
  }

  const std::string text = entryText(pairs) + closing;
  if (::pwrite(fd.get(), text.data(), text.size(), insertAt) != static_cast<ssize_t>(text.size()))
    return;
  // A closing text shorter than what it replaced would leave stale bytes.
  ::ftruncate(fd.get(), insertAt + static_cast<off_t>(text.size()));
}

void LogActivity(std::string_view message, int showError) {
  ActivityLog::instance().log(message, showError);
}

}  // namespace vxa
