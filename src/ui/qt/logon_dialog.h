#pragma once
// The Logon dialog of start-up: login identifier, password and "Remember
// Password", with the logo and two links (create an account, ask for help).
//
// Login tries the credentials with the dialog's own site API client (made on
// the first press, destroyed with the dialog). Only the two password errors
// keep the dialog open, after a message box; any other outcome, success or a
// failure such as an unreachable server, closes it with OK and the engine
// logs in again itself. The call runs on a worker thread while the dialog
// keeps painting; its buttons are disabled meanwhile.

#include <QDialog>
#include <memory>

#include "ui/qt/desktop_services.h"
#include "ui/user_interface.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vxa {

class HyperlinkControl;

class LogonDialog : public QDialog {
  Q_OBJECT

 public:
  LogonDialog(const LogonRequest& request, const DesktopServices& services, QWidget* parent = nullptr);
  ~LogonDialog() override;

  // The values taken when Login was pressed.
  LogonResult logonResult() const;

  QLineEdit* loginIdEdit() const { return loginId_; }
  QLineEdit* passwordEdit() const { return password_; }
  QCheckBox* rememberCheck() const { return remember_; }
  QPushButton* loginButton() const { return login_; }
  QPushButton* cancelButton() const { return cancel_; }
  HyperlinkControl* createAccountLink() const { return createAccount_; }
  HyperlinkControl* requestAssistanceLink() const { return requestAssistance_; }
  QLabel* logoLabel() const { return logo_; }

 public slots:
  void login();
  void reject() override;

 private:
  LogonAnswer runLogin(const std::string& loginId, const std::string& password);
  void setBusy(bool busy);

  DesktopServices services_;
  QString caption_;
  std::unique_ptr<LogonClient> client_;
  LogonResult result_;
  bool busy_ = false;

  QLineEdit* loginId_;
  QLineEdit* password_;
  QCheckBox* remember_;
  QPushButton* login_;
  QPushButton* cancel_;
  QLabel* logo_;
  HyperlinkControl* createAccount_;
  HyperlinkControl* requestAssistance_;
};

}  // namespace vxa
