/*
 * Passes tray icon changes from any thread to the TrayWindow on the GUI thread. Each call copies
 * the icon's name and image into plain values and posts a lambda without waiting. In the lambda a
 * QPointer check drops the change if the window is gone.
 */
#include "ui/qt/qt_icon_sink.h"

#include <QPointer>

#include "ui/qt/gui_executor.h"
#include "ui/qt/qt_icon_image.h"
#include "ui/qt/tray_window.h"

namespace vxa {
namespace {

// A copy of the icon that the GUI thread can use after the call returned.
struct IconCopy {
  QString name;
  QImage image;
};

IconCopy copyOf(const IconImage* icon) {
  // A null icon gives an empty name and a null image.
  if (!icon) return {};
  IconCopy copy{QString::fromStdString(icon->name()), {}};
  // Icons that are not QtIconImage keep only their name.
  if (const auto* qt = dynamic_cast<const QtIconImage*>(icon)) copy.image = qt->image();
  return copy;
}

}  // namespace

QtIconSink::QtIconSink(std::shared_ptr<GuiExecutor> gui, TrayWindow& window)
    : gui_(std::move(gui)), window_(window) {}

void QtIconSink::addIcon(const IconRecord& record) {
  IconCopy icon = copyOf(record.icon);
  QString tip = QString::fromStdString(record.toolTip);
  // The copies are captured by value because the record and its icon may be gone by the time the
  // GUI thread runs the lambda.
  gui_->post([w = QPointer<TrayWindow>(&window_), icon, tip] {
    if (w) w->addIcon(icon.name, icon.image, tip); });
}

void QtIconSink::changeIcon(const IconImage* iconImage) {
  IconCopy icon = copyOf(iconImage);
  gui_->post([w = QPointer<TrayWindow>(&window_), icon] {
    if (w) w->changeIcon(icon.name, icon.image); });
}

void QtIconSink::changeToolTip(const std::string& toolTip) {
  QString tip = QString::fromStdString(toolTip);
  gui_->post([w = QPointer<TrayWindow>(&window_), tip] {
    if (w) w->changeToolTip(tip); });
}

void QtIconSink::deleteIcon() {
  gui_->post([w = QPointer<TrayWindow>(&window_)] {
    if (w) w->deleteIcon(); });
}

}  // namespace vxa
