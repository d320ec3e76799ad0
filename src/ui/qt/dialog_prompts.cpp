/*
 * Implements the dialog prompts with Qt's message box and folder dialog, each box carrying the
 * program icon. Modal prompts run their own loop through exec and map what was clicked back to the
 * caller's answer type. showModeless leaves its box to delete itself, and qtDialogPrompts hands
 * out one shared instance.
 */
#include "ui/qt/dialog_prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "ui/qt/qt_icon_image.h"

namespace vxa {
namespace {

QMessageBox::Icon boxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    // None, and any value outside the listed ones, gives a box with no icon.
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
  // An Ok box answers Ok however it was closed; in a YesNo box, anything but Yes, closing the box
  // included, counts as No.
  if (!yesNo) return MessageResult::Ok;
  return answer == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
}

int QtDialogPrompts::choose(QWidget* parent, const QString& caption, const QString& text,
                            const QStringList& answers, int fallback) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
  box.setWindowIcon(programIcon());
  std::vector<QAbstractButton*> buttons;
  for (const QString& answer : answers) buttons.push_back(box.addButton(answer, QMessageBox::AcceptRole));
  // The default button is set only when the fallback indexes a button; any other fallback still
  // comes back when no button is clicked.
  if (fallback >= 0 && fallback < static_cast<int>(buttons.size())) box.setDefaultButton(qobject_cast<QPushButton*>(buttons[fallback]));
  box.exec();
  for (size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
  return fallback;
}

void QtDialogPrompts::showModeless(const QString& caption, const QString& text, MessageIcon icon) {
  auto* box = new QMessageBox(boxIcon(icon), caption, text, QMessageBox::Ok);
  // The box has no parent, so Qt frees it when it closes.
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
  // Qt returns an empty path on cancel.
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

DialogPrompts& qtDialogPrompts() {
  // Created on first use and kept until the program exits.
  static QtDialogPrompts prompts;
  return prompts;
}

}  // namespace vxa
