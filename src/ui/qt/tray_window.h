#pragma once
// The tray side on the GUI thread: the notification-area icon with its
// tool-tip, the tray menu and its commands, and the dialogs they open.
//
// It never calls the engine: "Synchronize", a double-click on the icon, and
// "Stop" (after the user confirmed it) only run the TrayRequests, which set
// the engine's events. Without a system tray (an offscreen session, a
// desktop without a notification area) the icon state is still kept and the
// menu still works; the icon appears once a tray exists.

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

#include "ui/qt/desktop_services.h"
#include "ui/user_interface.h"

class QAction;
class QMenu;

namespace vxa {

class TrayWindow : public QObject {
  Q_OBJECT

 public:
  explicit TrayWindow(const DesktopServices& services, QObject* parent = nullptr);
  ~TrayWindow() override;

  void setRequests(const TrayRequests& requests);

  // The icon state, set from the TrayIcon through the GUI thread.
  void addIcon(const QString& name, const QImage& image, const QString& toolTip);
  void changeIcon(const QString& name, const QImage& image);
  void changeToolTip(const QString& toolTip);
  void deleteIcon();

  bool isIconShown() const { return shown_; }
  QString iconName() const { return iconName_; }
  QImage iconImage() const { return iconImage_; }
  QString toolTip() const { return toolTip_; }
  // The number of icon changes shown so far.
  int iconChanges() const { return iconChanges_; }

  // The tray menu ("Icon Menu") and its items by their text.
  QMenu* menu() const { return menu_.get(); }
  QAction* action(const QString& text) const;
  // The icon in the notification area, when there is one.
  QSystemTrayIcon* systemTrayIcon() const { return trayIcon_; }
  // The dialog a menu command has open, if any.
  QDialog* openDialog() const { return openDialog_; }

 public slots:
  void onActivated(QSystemTrayIcon::ActivationReason reason);
  void about();
  void documentation();
  void settings();
  void stop();
  void synchronize();
  void explore();

 private:
  void buildMenu();
  void updateTrayIcon();
  bool raiseOpenDialog();
  int runDialog(QDialog& dialog);
  QString title() const;

  DesktopServices services_;
  TrayRequests requests_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* trayIcon_ = nullptr;
  QPointer<QDialog> openDialog_;

  bool shown_ = false;
  QString iconName_;
  QImage iconImage_;
  QIcon icon_;
  QString toolTip_;
  int iconChanges_ = 0;
};

}  // namespace vxa
