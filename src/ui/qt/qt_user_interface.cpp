/*
 * Implements the UserInterface on Qt. The GUI thread runs the application's event loop while run
 * executes the engine on its own thread. Engine requests for dialogs go through the executor's
 * call, which waits for the GUI thread; tray changes go through TrayIcon and QtIconSink, which
 * post without waiting. trayMutex_ guards tray_, ids_ and requests_, which both threads read. If
 * the event loop ends first, the session-end request asks the engine to stop before run joins it.
 */
#include "ui/qt/qt_user_interface.h"

#include <QApplication>
#include <QGuiApplication>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>

#include "settings/settings_store.h"
#include "ui/qt/desktop_services.h"
#include "ui/qt/error_dialog.h"
#include "ui/qt/gui_executor.h"
#include "ui/qt/logon_dialog.h"
#include "ui/qt/qt_icon_image.h"
#include "ui/qt/qt_icon_sink.h"
#include "ui/qt/qt_notice.h"
#include "ui/qt/tray_window.h"

namespace vxa {
namespace {

bool envSet(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value && *value;
}

TrayIconSettings readTrayIconSettings() {
  const SettingsStore store;
  TrayIconSettings s;
  std::string text;
  uint32_t number = 0;
  // Settings that are not stored keep the defaults of TrayIconSettings.
  if (store.readText("IdleIcon", text)) s.idleIcon = text;
  if (store.readText("ServerSyncIcons", text)) s.serverSyncIcons = text;
  if (store.readText("ClientSyncIcons", text)) s.clientSyncIcons = text;
  if (store.readNumber("ServerSyncIconsPeriod", number)) s.serverSyncPeriod = number;
  if (store.readNumber("ClientSyncIconsPeriod", number)) s.clientSyncPeriod = number;
  return s;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

bool qtDisplayAvailable() {
  // Any one of the three variables counts as a display being available.
  return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("QT_QPA_PLATFORM");
}

void quitQtEventLoop() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // Queued: safe from any thread; quitting ends nested (modal) loops too.
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
  }
}

std::unique_ptr<UserInterface> makeQtUserInterface(int& argc, char** argv) {
  return std::make_unique<QtUserInterface>(argc, argv);
}

QtUserInterface::QtUserInterface(int& argc, char** argv) : QtUserInterface(argc, argv, DesktopServices{}) {}

QtUserInterface::QtUserInterface(int& argc, char** argv, const DesktopServices& services)
    : services_(std::make_unique<DesktopServices>(services.completed())) {
  // An existing QApplication is used as it is; only one made here is owned and destroyed with the
  // interface.
  if (!QApplication::instance()) {
    ownedApp_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName("Nimbrel Sync Engine");
  }
  // The program has no main window: closing a dialog must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(programIcon());
  // The order matters: window_ needs services_, and sink_ holds references to both gui_ and
  // window_.
  gui_ = std::make_shared<GuiExecutor>();
  window_ = std::make_unique<TrayWindow>(*services_);
  sink_ = std::make_unique<QtIconSink>(gui_, *window_);

  // The desktop session ends: the engine stops as for a system shutdown.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, window_.get(), [this] {
    // The request is copied under the lock and called outside it, so trayMutex_ is not held while
    // the engine's handler runs.
    std::function<void()> sessionEnd;
    {
      std::lock_guard lock(trayMutex_);
      sessionEnd = requests_.sessionEnd;
    }
    if (sessionEnd) sessionEnd();
  });
}

QtUserInterface::~QtUserInterface() {
  {
    std::lock_guard lock(trayMutex_);
    tray_.reset();  // stops the animation and removes the icon
  }
  // Closing the executor before resetting sink_ and window_ drops any later post instead of
  // running it against a destroyed window.
  gui_->close();
  sink_.reset();
  window_.reset();
  gui_.reset();
}

int QtUserInterface::run(const std::function<int()>& engineMain) {
  int result = 0;
  std::exception_ptr failure;
  std::atomic<bool> engineEnded{false};
  std::thread engine([&] {
    try {
      result = engineMain();
    } catch (...) {
      failure = std::current_exception();
    }
    engineEnded = true;
    // The quit is posted so it runs on the GUI thread inside the loop that exec is running.
    gui_->post([] { QCoreApplication::quit(); });
  });

  QApplication::exec();
  // From here on the engine's requests for dialogs return at once.
  gui_->close();
  if (!engineEnded) {
    // The event loop ended first (the session ends): ask the engine to stop.
    std::function<void()> sessionEnd;
    {
      std::lock_guard lock(trayMutex_);
      sessionEnd = requests_.sessionEnd;
    }
    if (sessionEnd) sessionEnd();
  }
  engine.join();
  // An exception from the engine reaches the caller of run only after the engine thread has been
  // joined.
  if (failure) std::rethrow_exception(failure);
  return result;
}

std::optional<LogonResult> QtUserInterface::askLogon(const LogonRequest& request) {
  std::optional<LogonResult> result;
  gui_->call([&] {
    // The dialog is made, run and destroyed on the GUI thread. A result of nullopt stands for
    // Cancel, or for a call that never ran.
    LogonDialog dialog(request, *services_);
    if (dialog.exec() == QDialog::Accepted) result = dialog.logonResult();
  });
  return result;
}

std::unique_ptr<Notice> QtUserInterface::showNotice(const std::string& caption, const std::string& text) {
  return std::make_unique<QtNotice>(gui_, caption, text);
}

void QtUserInterface::showErrorDialog(const std::string& message, const std::string& linkUrl,
                                      const std::string& linkText) {
  gui_->call([&] {
    ErrorDialog dialog(q(message), q(linkUrl), q(linkText), *services_);
    dialog.exec();
  });
}

MessageResult QtUserInterface::messageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                                          MessageButtons buttons) {
  // Without an answer (the interface is gone) a question counts as No.
  MessageResult result = buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
  gui_->call([&] { result = services_->dialogPrompts().messageBox(nullptr, q(caption), q(text), icon, buttons); });
  return result;
}

size_t QtUserInterface::askChoice(const std::string& caption, const std::string& text,
                                  const std::vector<std::string>& answers, size_t fallback) {
  QStringList labels;
  for (const std::string& a : answers) labels << q(a);
  // Without an answer (the interface is gone) the fallback stands.
  int result = static_cast<int>(fallback);
  gui_->call([&] {
    result = services_->dialogPrompts().choose(nullptr, q(caption), q(text), labels, static_cast<int>(fallback));
  });
  // An index outside the answers gives the fallback: with three answers, both -1 and 3 return it.
  return result < 0 || static_cast<size_t>(result) >= answers.size() ? fallback : static_cast<size_t>(result);
}

void QtUserInterface::showErrorBoxAsync(const std::string& text) {
  // The pointer is taken now, because post returns before the box is shown.
  DialogPrompts* prompts = &services_->dialogPrompts();
  gui_->post([prompts, text = q(text)] { prompts->showModeless("Error", text, MessageIcon::Error); });
}

void QtUserInterface::startTray(const TrayRequests& requests) {
  // The window gets the requests on the GUI thread before the tray icon exists.
  gui_->call([&] { window_->setRequests(requests); });
  std::lock_guard lock(trayMutex_);
  requests_ = requests;
  // A second call replaces only the requests; the icon and its sets are registered once.
  if (tray_) return;
  tray_ = std::make_shared<TrayIcon>(*sink_);
  QtIconFactory factory;
  ids_ = registerTrayIconSets(*tray_, factory, readTrayIconSettings());
}

std::shared_ptr<TrayIcon> QtUserInterface::currentTray() const {
  std::lock_guard lock(trayMutex_);
  return tray_;
}

void QtUserInterface::setTrayState(TrayState state) {
  std::shared_ptr<TrayIcon> tray;
  TrayIconIds ids;
  {
    std::lock_guard lock(trayMutex_);
    // Copies are taken under the lock, so the animation calls run without trayMutex_ held.
    tray = tray_;
    ids = ids_;
  }
  if (!tray) return;
  switch (state) {
    case TrayState::Idle: tray->showIcon(ids.idle); break;
    case TrayState::Startup: tray->startSequence(ids.startup); break;
    case TrayState::ServerSync: tray->startSequence(ids.serverSync); break;
    case TrayState::ClientSync: tray->startSequence(ids.clientSync); break;
  }
}

void QtUserInterface::setToolTip(const std::string& text) {
  if (std::shared_ptr<TrayIcon> tray = currentTray()) tray->setToolTip(text);
}

void QtUserInterface::showProgress(int percent) {
  if (std::shared_ptr<TrayIcon> tray = currentTray()) tray->showProgress(percent);
}

void QtUserInterface::stopTray() {
  std::shared_ptr<TrayIcon> tray;
  {
    std::lock_guard lock(trayMutex_);
    // Moving the pointer out under the lock lets the TrayIcon be destroyed after the lock is
    // released, when the local goes out of scope.
    tray = std::move(tray_);
  }
  // The last reference stops the animation and removes the icon.
}

}  // namespace vxa
