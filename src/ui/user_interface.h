#pragma once
// What the engine asks of the user interface. The engine, the sync passes and
// start-up call only this; a backend draws it: the console backend (lines on
// standard error, questions on the terminal) and the Qt 6 desktop backend
// (tray icon, menu and dialogs).
//
// Threads: `run` decides where the engine runs. The console backend runs it
// on the calling thread; the Qt backend runs the Qt event loop on the calling
// (main) thread and the engine on a thread of its own. Every other operation
// may be called from the engine thread or from the change watcher thread;
// modal operations block the caller until the user answers, without blocking
// the tray.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vxa {

enum class MessageIcon { None, Information, Question, Exclamation, Error };
enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No };

// The icon states of the tray: a single idle icon and three animations.
enum class TrayState { Idle, Startup, ServerSync, ClientSync };

// What the Logon dialog starts with and gives back.
struct LogonRequest {
  std::string loginId;
  std::string title;     // "Title" setting
  std::string logoPath;  // "Logo" setting
};
struct LogonResult {
  std::string loginId;
  std::string password;
  bool rememberPassword = false;
};

// A modeless notice (the Message dialog of start-up); destroyed = closed.
class Notice {
 public:
  virtual ~Notice() = default;
  // Either text may be left out (nullopt keeps it).
  virtual void setTexts(std::optional<std::string> caption, std::optional<std::string> text) = 0;
  virtual void hide() = 0;
};

// Requests that the tray side hands to the engine. The tray never calls the
// engine itself; these only set the engine's events.
struct TrayRequests {
  std::function<void()> sync;        // "Synchronize", double-click
  std::function<void()> stop;        // "Stop" (after the confirmation)
  std::function<void()> sessionEnd;  // the desktop session ends
  // The home folder in force (from the settings or init.roo): "Explore"
  // opens it.
  std::string homeDir;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Runs engineMain where this backend wants the engine to run and returns
  // its result once it has returned and the interface has shut down.
  virtual int run(const std::function<int()>& engineMain) = 0;

  // ---- start-up ----
  // The Logon dialog, modal. Nothing when the user cancelled (or, without a
  // way to ask, when the backend cannot ask).
  virtual std::optional<LogonResult> askLogon(const LogonRequest& request) = 0;
  // The Message dialog, modeless.
  virtual std::unique_ptr<Notice> showNotice(const std::string& caption, const std::string& text) = 0;

  // ---- dialogs and message boxes (modal: the caller waits) ----
  // The Error dialog: a message with a "More Information" link.
  virtual void showErrorDialog(const std::string& message, const std::string& linkUrl,
                               const std::string& linkText) = 0;
  virtual MessageResult messageBox(const std::string& caption, const std::string& text,
                                   MessageIcon icon, MessageButtons buttons) = 0;
  // A question whose answers are the given texts (one button each). Returns
  // the index of the answer chosen, or fallback when nobody can be asked.
  virtual size_t askChoice(const std::string& caption, const std::string& text,
                           const std::vector<std::string>& answers, size_t fallback) = 0;
  // The activity log's error box: shown on a thread of its own, the caller
  // does not wait. Caption "Error".
  virtual void showErrorBoxAsync(const std::string& text) = 0;
  // One line of what the engine does, from the activity log: a change
  // queued, a file sent or received, a cycle begun. The console prints it;
  // the desktop has the tray and the log file for it and ignores it.
  virtual void reportActivity(const std::string& line) { (void)line; }

  // ---- tray ----
  // Creates the tray icon (engine start); requests come back through `requests`.
  virtual void startTray(const TrayRequests& requests) = 0;
  virtual void setTrayState(TrayState state) = 0;
  // Stores the first 63 characters as the tool-tip.
  virtual void setToolTip(const std::string& text) = 0;
  // Shows "%.58s <percent>%" of the stored tool-tip without storing it.
  virtual void showProgress(int percent) = 0;
  // Removes the tray icon (engine shutdown).
  virtual void stopTray() = 0;
};

}  // namespace vxa
