/*
 * Shared helpers for the update tests. A unique temporary folder is created and later removed,
 * small file helpers write and read contents and permission bits, and snapshot reduces a tree to a
 * map that compares equal only when contents, modes and link targets all match. RecordingUi
 * answers every UserInterface call, appending a line to the caller's vector for each notice,
 * notice change and unexpected dialog. The notices it returns keep writing into that same vector
 * until they are destroyed, so the vector must outlive the interface and every notice.
 */
#pragma once
// Shared pieces of the update tests: a scratch folder, file helpers, a
// snapshot of a folder tree for "left exactly as it was" checks, and a user
// interface that records the notices it was asked to show.

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "ui/user_interface.h"

namespace vxa::testing {

namespace fs = std::filesystem;

class ScratchDir {
 public:
  // mkdtemp replaces the XXXXXX in place inside the buffer and creates the folder, which is why
  // the writable pattern.data() is passed.
  ScratchDir() {
    std::string pattern = fs::temp_directory_path().string() + "/vxa-update-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    // Restores owner permissions first, so remove_all can enter folders that a test made
    // read-only. The error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // Joins with a slash, e.g. dir / "a/b" gives "<path>/a/b".
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// chmod runs after writing, so the file gets exactly mode, whatever the umask is.
inline void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

inline std::string readFile(const std::string& path) {
  std::string content;
  // "<missing>" lets a missing file show up as a value in comparisons.
  if (!readWholeFile(path, content)) return "<missing>";
  return content;
}

inline mode_t fileMode(const std::string& path) {
  struct stat st {};
  // lstat reports a link's own mode rather than its target's. The 07777 mask keeps permission and
  // special bits and drops the type bits, and 0 means the path could not be examined.
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Every entry below root: files with their content and mode, folders, links.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  // Stops at the first error instead of throwing. Keys are relative paths in a sorted map, so
  // comparisons do not depend on iteration order. A file entry reads like "file 644 hello", with
  // the mode in octal.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(root).string();
    auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
      out[rel] = "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      out[rel] = "folder";
    } else {
      std::ostringstream mode;
      mode << std::oct << fileMode(it->path());
      out[rel] = "file " + mode.str() + " " + readFile(it->path());
    }
  }
  return out;
}

// Waits, within a bound, until the file exists; its content or "<missing>".
inline std::string waitForFile(const std::string& path,
                               std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  // Polls every 20 ms. Once the bound has passed it returns whatever readFile gives, which is
  // "<missing>" if the file never appeared.
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return readFile(path);
}

// Records "show <caption>|<text>", "hide <text>" and "close <text>".
class RecordingUi : public UserInterface {
 public:
  // Keeps only a reference, so the vector must outlive this object.
  explicit RecordingUi(std::vector<std::string>& events) : events_(events) {}

  std::unique_ptr<Notice> showNotice(const std::string& caption, const std::string& text) override {
    events_.push_back("show " + caption + "|" + text);
    // The notice shares the vector and the shown text, so its hide and close lines name that text.
    return std::make_unique<RecordingNotice>(events_, text);
  }

  // Calls engineMain directly on the caller's thread and returns its result.
  int run(const std::function<int()>& engineMain) override { return engineMain(); }
  // Dialogs that update tests do not expect are logged with "unexpected" so that event comparisons
  // fail, and they return harmless defaults: no logon, Ok, or the fallback choice.
  std::optional<LogonResult> askLogon(const LogonRequest&) override {
    events_.push_back("unexpected logon dialog");
    return std::nullopt;
  }
  void showErrorDialog(const std::string& message, const std::string&, const std::string&) override {
    events_.push_back("unexpected error dialog " + message);
  }
  MessageResult messageBox(const std::string&, const std::string& text, MessageIcon,
                           MessageButtons) override {
    events_.push_back("unexpected message box " + text);
    return MessageResult::Ok;
  }
  void showErrorBoxAsync(const std::string& text) override {
    events_.push_back("unexpected error box " + text);
  }
  size_t askChoice(const std::string&, const std::string& text, const std::vector<std::string>&,
                   size_t fallback) override {
    events_.push_back("unexpected question " + text);
    return fallback;
  }
  // Tray calls are ignored and not logged.
  void startTray(const TrayRequests&) override {}
  void setTrayState(TrayState) override {}
  void setToolTip(const std::string&) override {}
  void showProgress(int) override {}
  void stopTray() override {}

 private:
  class RecordingNotice : public Notice {
   public:
    RecordingNotice(std::vector<std::string>& events, std::string text)
        : events_(events), text_(std::move(text)) {}
    // Destroying the notice's unique_ptr logs "close", so the event list shows when each notice
    // ended.
    ~RecordingNotice() override { events_.push_back("close " + text_); }
    // A missing caption or text is logged as "-". A new text replaces text_, so later hide and
    // close lines use the latest text.
    void setTexts(std::optional<std::string> caption, std::optional<std::string> text) override {
      events_.push_back("set " + caption.value_or("-") + "|" + text.value_or("-"));
      if (text) text_ = *text;
    }
    void hide() override { events_.push_back("hide " + text_); }

   private:
    std::vector<std::string>& events_;
    std::string text_;
  };

  std::vector<std::string>& events_;
};

}  // namespace vxa::testing
