/*
 * Wraps a Message dialog for the engine thread. Each method does its work on the GUI thread
 * through the executor's waiting call, and the QPointer lets later calls skip a dialog that Qt has
 * already deleted.
 */
#include "ui/qt/qt_notice.h"

#include "ui/qt/gui_executor.h"
#include "ui/qt/message_dialog.h"

namespace vxa {
namespace {

std::optional<QString> toQ(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return QString::fromStdString(*s);
}

}  // namespace

QtNotice::QtNotice(std::shared_ptr<GuiExecutor> gui, const std::string& caption, const std::string& text)
    : gui_(std::move(gui)) {
  gui_->call([&] {
    dialog_ = new MessageDialog;
    // With WA_DeleteOnClose, close() in the destructor also frees the dialog, and dialog_ then
    // becomes null.
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->setTexts(caption.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(caption)),
                      QString::fromStdString(text));
    dialog_->show();
    dialog_->raise();
  });
}

QtNotice::~QtNotice() {
  gui_->call([&] {
    if (dialog_) dialog_->close();
  });
}

void QtNotice::setTexts(std::optional<std::string> caption, std::optional<std::string> text) {
  gui_->call([&] {
    if (dialog_) dialog_->setTexts(toQ(caption), toQ(text));
  });
}

void QtNotice::hide() {
  gui_->call([&] {
    if (dialog_) dialog_->hide();
  });
}

}  // namespace vxa
