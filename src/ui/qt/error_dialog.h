#pragma once
// The Error dialog: a message, centred, with a "More Information" link to
// the service below it and an OK button. Used when a login fails and when the
// account is expired or full.

#include <QDialog>

#include "ui/qt/desktop_services.h"

class QLabel;
class QPushButton;

namespace vxa {

class HyperlinkControl;

class ErrorDialog : public QDialog {
  Q_OBJECT

 public:
  ErrorDialog(const QString& message, const QString& linkUrl, const QString& linkText,
              const DesktopServices& services, QWidget* parent = nullptr);

  QLabel* messageLabel() const { return message_; }
  HyperlinkControl* link() const { return link_; }
  QPushButton* okButton() const { return ok_; }

 private:
  QLabel* message_;
  HyperlinkControl* link_;
  QPushButton* ok_;
};

// Lets the dialog's services open the link and report its failures.
void connectLink(HyperlinkControl* link, const DesktopServices& services);

}  // namespace vxa
