#include "ui/qt/dialog_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

#include "ui/qt/qt_icon_image.h"

namespace vxa {
namespace {

QMessageBox::Icon boxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MessageResult QtDialogPrompts::messageBox(QWidget* parent, const QString& caption, const QString& text,
                                          MessageIcon icon, MessageButtons buttons) {
  const bool yesNo = buttons == MessageButtons::YesNo;
  QMessageBox box(boxIcon(icon), caption, text,
                  yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, parent);
  box.setWindowIcon(programIcon());
  if (yesNo) box.setDefaultButton(QMessageBox::Yes);
  const int answer = box.exec();
  if (!yesNo) return MessageResult::Ok;
  return answer == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
}

void QtDialogPrompts::showModeless(const QString& caption, const QString& text, MessageIcon icon) {
  auto* box = new QMessageBox(boxIcon(icon), caption, text, QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowIcon(programIcon());
  box->setModal(false);
  box->show();
  box->raise();
  box->activateWindow();
}

std::optional<QString> QtDialogPrompts::chooseFolder(QWidget* parent, const QString& title,
                                                     const QString& startFolder) {
  const QString folder = QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

DialogPrompts& qtDialogPrompts() {
  static QtDialogPrompts prompts;
  return prompts;
}

}  // namespace vxa
