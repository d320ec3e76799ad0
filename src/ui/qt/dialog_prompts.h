#pragma once
// The message boxes and the folder browser that the dialogs and the tray
// use. The Qt implementation shows the real ones; tests give a scripted one
// that answers and records what was asked.

#include <QString>
#include <QStringList>
#include <optional>

#include "ui/user_interface.h"

class QWidget;

namespace vxa {

class DialogPrompts {
 public:
  virtual ~DialogPrompts() = default;
  // A modal message box; the caller waits for the answer.
  virtual MessageResult messageBox(QWidget* parent, const QString& caption, const QString& text,
                                   MessageIcon icon, MessageButtons buttons) = 0;
  // A modal question with one button per answer; the index of the answer
  // chosen, or fallback when the box was closed without one.
  virtual int choose(QWidget* parent, const QString& caption, const QString& text, const QStringList& answers,
                     int fallback) = 0;
  // A message box that stays open on its own; the caller goes on at once.
  virtual void showModeless(const QString& caption, const QString& text, MessageIcon icon) = 0;
  // The folder browser (folders only); nothing when the user cancelled.
  virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& title,
                                              const QString& startFolder) = 0;
};

class QtDialogPrompts : public DialogPrompts {
 public:
  MessageResult messageBox(QWidget* parent, const QString& caption, const QString& text,
                           MessageIcon icon, MessageButtons buttons) override;
  int choose(QWidget* parent, const QString& caption, const QString& text, const QStringList& answers,
             int fallback) override;
  void showModeless(const QString& caption, const QString& text, MessageIcon icon) override;
  std::optional<QString> chooseFolder(QWidget* parent, const QString& title,
                                      const QString& startFolder) override;
};

// One process-wide QtDialogPrompts.
DialogPrompts& qtDialogPrompts();

}  // namespace vxa
