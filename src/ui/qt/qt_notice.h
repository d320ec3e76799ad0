#pragma once
// The Notice of the Qt backend: a modeless Message dialog that lives on the
// GUI thread and is changed from the engine thread.

#include <QPointer>
#include <memory>

#include "ui/qt/message_dialog.h"
#include "ui/user_interface.h"

namespace vxa {

class GuiExecutor;

class QtNotice : public Notice {
 public:
  // Shows a new Message dialog with the texts (an empty caption keeps the
  // dialog's own).
  QtNotice(std::shared_ptr<GuiExecutor> gui, const std::string& caption, const std::string& text);
  // Closes the dialog.
  ~QtNotice() override;

  void setTexts(std::optional<std::string> caption, std::optional<std::string> text) override;
  void hide() override;

  // The dialog (GUI thread), null once it is gone.
  MessageDialog* dialog() const { return dialog_; }

 private:
  std::shared_ptr<GuiExecutor> gui_;
  QPointer<MessageDialog> dialog_;
};

}  // namespace vxa
