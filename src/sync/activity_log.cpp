#include "sync/activity_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/unique_fd.h"
#include "siteapi/utf8_text.h"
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

// Whether XML 1.0 can hold the character whose UTF-8 bytes are `character`:
// not a control character other than tab, LF and CR, nor one of the
// non-characters U+FFFE and U+FFFF.
bool xmlCanHold(std::string_view character) {
  if (character.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(character[0]);
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
  }
  return character != "\xEF\xBF\xBE" && character != "\xEF\xBF\xBF";
}

// Element text: "&" and "<" escaped; each byte that belongs to no
// well-formed UTF-8 sequence, and each character XML cannot hold, written as
// U+FFFD, so the document stays well-formed UTF-8 whatever bytes a local
// file name holds. Valid UTF-8 stays as it is.
std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8SequenceLength(text, i);
    const std::string_view character = text.substr(i, n == 0 ? 1 : n);
    i += character.size();
    if (character == "&") {
      out += "&amp;";
    } else if (character == "<") {
      out += "&lt;";
    } else if (n == 0 || !xmlCanHold(character)) {
      out += "\xEF\xBF\xBD";
    } else {
      out += character;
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

std::string ActivityLog::activityLine(const StatusPairs& pairs) {
  std::string status, details;
  for (const auto& [key, value] : pairs) {
    if (key == "Status") {
      status = value;
    } else {
      details += (details.empty() ? "" : ", ") + key + ": " + value;
    }
  }
  if (details.empty()) return status;
  return status.empty() ? details : status + " (" + details + ")";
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
  if (ui_) ui_->reportActivity(activityLine(pairs));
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
