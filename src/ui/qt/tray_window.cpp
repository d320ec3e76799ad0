/*
 * Builds the tray menu once and keeps the icon, tool-tip and shown state that the TrayIcon side
 * sets. It creates the QSystemTrayIcon only when an icon is to be shown and a system tray is
 * available. About and Settings open modal dialogs one at a time through runDialog. Stop,
 * Synchronize and a double-click go only to the TrayRequests given by setRequests.
 */
#include "ui/qt/tray_window.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPixmap>

#include "settings/settings_store.h"
#include "platform/paths.h"
#include "ui/hyperlink_command_line.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/background_opener.h"
#include "ui/qt/settings_dialog.h"

namespace vxa {
namespace {

constexpr const char* kDefaultTitle = "Corvane Nimbrel Sync Engine";
constexpr const char* kDefaultExplore = "xdg-open %s";

// Returns the fallback when the store has no value for name.
std::string readText(const char* name, std::string fallback = {}) {
  SettingsStore().readText(name, fallback);
  return fallback;
}

}  // namespace

TrayWindow::TrayWindow(const DesktopServices& services, QObject* parent)
    : QObject(parent), services_(services.completed()) {
  buildMenu();
}

// The icon is hidden so it does not stay in the notification area after this object is gone.
TrayWindow::~TrayWindow() {
  if (trayIcon_) trayIcon_->hide();
}

void TrayWindow::buildMenu() {
  // The menu has no QObject parent: menu_ owns it, and the tray icon only uses it as its context
  // menu.
  menu_ = std::make_unique<QMenu>("Icon Menu");
  menu_->setObjectName("Icon Menu");
  menu_->addAction("About...", this, &TrayWindow::about);
  menu_->addAction("Documentation...", this, &TrayWindow::documentation);
  menu_->addSeparator();
  menu_->addAction("Settings...", this, &TrayWindow::settings);
  menu_->addSeparator();
  menu_->addAction("Stop", this, &TrayWindow::stop);
  QAction* sync = menu_->addAction("Synchronize", this, &TrayWindow::synchronize);
  menu_->addSeparator();
  menu_->addAction("Explore...", this, &TrayWindow::explore);

  QFont bold = sync->font();
  bold.setBold(true);
  sync->setFont(bold);
  // Synchronize is the default item, the same command a double-click runs.
  menu_->setDefaultAction(sync);
}

// Separators have empty text. The first exact match wins, and the result is null when nothing
// matches.
QAction* TrayWindow::action(const QString& text) const {
  for (QAction* a : menu_->actions()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

void TrayWindow::setRequests(const TrayRequests& requests) { requests_ = requests; }

void TrayWindow::addIcon(const QString& name, const QImage& image, const QString& toolTip) {
  shown_ = true;
  toolTip_ = toolTip;
  changeIcon(name, image);
}

void TrayWindow::changeIcon(const QString& name, const QImage& image) {
  iconName_ = name;
  iconImage_ = image;
  // A null image leaves icon_ empty, and updateTrayIcon then shows a blank 32 by 32 pixmap
  // instead.
  icon_ = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
  ++iconChanges_;
  updateTrayIcon();
}

void TrayWindow::changeToolTip(const QString& toolTip) {
  toolTip_ = toolTip;
  updateTrayIcon();
}

// The QSystemTrayIcon is kept, and the next addIcon shows it again with the new state.
void TrayWindow::deleteIcon() {
  shown_ = false;
  if (trayIcon_) trayIcon_->hide();
}

void TrayWindow::updateTrayIcon() {
  if (!shown_) return;
  // A notification area may appear after the engine started.
  if (!trayIcon_) {
    // Without a tray nothing is created; the state is kept, and the next icon or tool-tip change
    // tries again.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    trayIcon_ = new QSystemTrayIcon(this);
    trayIcon_->setContextMenu(menu_.get());
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &TrayWindow::onActivated);
  }
  // An empty frame still needs some icon for the tray to keep its place.
  trayIcon_->setIcon(icon_.isNull() ? QIcon(QPixmap(32, 32)) : icon_);
  trayIcon_->setToolTip(toolTip_);
  if (!trayIcon_->isVisible()) trayIcon_->show();
}

void TrayWindow::onActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) synchronize();
}

QString TrayWindow::title() const { return QString::fromStdString(readText("Title", kDefaultTitle)); }

// A menu command while a dialog is open brings that dialog forward instead of opening a second
// one.
bool TrayWindow::raiseOpenDialog() {
  if (!openDialog_) return false;
  openDialog_->raise();
  openDialog_->activateWindow();
  return true;
}

int TrayWindow::runDialog(QDialog& dialog) {
  // exec runs a nested event loop in which menu commands still arrive, and openDialog_ points them
  // at this dialog until exec returns.
  openDialog_ = &dialog;
  const int result = dialog.exec();
  openDialog_ = nullptr;
  return result;
}

void TrayWindow::about() {
  if (raiseOpenDialog()) return;
  AboutDialog dialog(QString::fromStdString(readText("AboutVXAMessage")),
                     QString::fromStdString(readText("AboutVXAText")),
                     QString::fromStdString(readText("AboutVXAURL")), QString::fromStdString(readText("logo")),
                     QString::fromStdString(programVersionText()), services_);
  runDialog(dialog);
}

void TrayWindow::documentation() {
  std::string url;
  // Nothing happens without a DocumentationURL setting.
  if (!SettingsStore().readText("DocumentationURL", url)) return;
  openInBackground(this, services_.openUrl, url, nullptr);
}

void TrayWindow::settings() {
  if (raiseOpenDialog()) return;
  SettingsDialog dialog(services_, requests_);
  runDialog(dialog);
}

void TrayWindow::stop() {
  const QString caption = title();
  if (services_.dialogPrompts().messageBox(nullptr, caption, "Are you sure you want to stop the " + caption,
                                           MessageIcon::Question, MessageButtons::YesNo) != MessageResult::Yes) {
    return;
  }
  if (requests_.stop) requests_.stop();
}

void TrayWindow::synchronize() {
  if (requests_.sync) requests_.sync();
}

void TrayWindow::explore() {
  // The engine's home folder: "RootDir" may be absent when init.roo gave it.
  const std::string home = requests_.homeDir.empty() ? readText("RootDir") : requests_.homeDir;
  if (home.empty()) return;
  // The command template comes from the "Explore" setting, or xdg-open by default, with the home
  // folder filled in by expandCommandTemplate. An empty command starts nothing.
  const std::vector<std::string> command = expandCommandTemplate(readText("Explore", kDefaultExplore), home);
  if (!command.empty()) services_.startProcess(command);
}

}  // namespace vxa
