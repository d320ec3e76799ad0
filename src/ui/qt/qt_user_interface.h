#pragma once
// The Qt 6 Widgets desktop backend of UserInterface: a tray icon with its
// menu, and the Logon, Settings, Error, Message and About dialogs.
//
// Threads: construct it and call run() on the process's main thread, which
// becomes the GUI thread. run() starts engineMain on a thread of its own and
// runs the Qt event loop until engineMain has returned. Every other
// operation may be called from any thread: dialogs and message boxes run
// modally on the GUI thread while the caller waits; tray changes are handed
// over without waiting. After the event loop has ended, modal requests return
// at once as if cancelled.

//
// This header includes no Qt header, so that it can be included where Qt's
// keywords ("signals", "slots") would clash with plain names.

#include <functional>
#include <memory>
#include <mutex>

#include "ui/tray_icon.h"
#include "ui/tray_icon_sets.h"
#include "ui/user_interface.h"

class QApplication;

namespace vxa {

struct DesktopServices;
class GuiExecutor;
class QtIconSink;
class TrayWindow;

// True when a desktop can be reached: DISPLAY or WAYLAND_DISPLAY is set, or
// QT_QPA_PLATFORM names a platform plugin (offscreen included).
bool qtDisplayAvailable();

// The backend for vxa's start-up. argc and argv must outlive it.
std::unique_ptr<UserInterface> makeQtUserInterface(int& argc, char** argv);

// Ends the Qt event loop from any thread, modal dialogs included: what is
// open counts as cancelled and the engine is asked to stop as at the end of
// the desktop session. Does nothing when no Qt application exists.
void quitQtEventLoop();

class QtUserInterface : public UserInterface {
 public:
  // Creates the QApplication unless one exists. Pieces of services left
  // empty are the real desktop's.
  QtUserInterface(int& argc, char** argv);
  QtUserInterface(int& argc, char** argv, const DesktopServices& services);
  ~QtUserInterface() override;

  int run(const std::function<int()>& engineMain) override;

  std::optional<LogonResult> askLogon(const LogonRequest& request) override;
  std::unique_ptr<Notice> showNotice(const std::string& caption, const std::string& text) override;
  void showErrorDialog(const std::string& message, const std::string& linkUrl,
                       const std::string& linkText) override;
  size_t askChoice(const std::string& caption, const std::string& text,
                   const std::vector<std::string>& answers, size_t fallback) override;
  MessageResult messageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                           MessageButtons buttons) override;
  void showErrorBoxAsync(const std::string& text) override;

  void startTray(const TrayRequests& requests) override;
  void setTrayState(TrayState state) override;
  void setToolTip(const std::string& text) override;
  void showProgress(int percent) override;
  void stopTray() override;

  TrayWindow& trayWindow() const { return *window_; }

 private:
  std::shared_ptr<TrayIcon> currentTray() const;

  std::unique_ptr<QApplication> ownedApp_;
  std::unique_ptr<DesktopServices> services_;
  std::shared_ptr<GuiExecutor> gui_;
  std::unique_ptr<TrayWindow> window_;
  std::unique_ptr<QtIconSink> sink_;

  mutable std::mutex trayMutex_;
  std::shared_ptr<TrayIcon> tray_;  // guarded by trayMutex_
  TrayIconIds ids_;                 // guarded by trayMutex_
  TrayRequests requests_;           // guarded by trayMutex_
};

}  // namespace vxa
