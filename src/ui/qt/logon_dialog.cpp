/*
 * Builds the Logon dialog and runs its login. The constructor creates the widgets and lays them
 * out at a fixed size. It then fills the caption, the links, the logo and the login ID from the
 * request and the settings. Pressing Login copies the fields into result_, disables the dialog and
 * runs the site login on a worker thread while a local event loop keeps the GUI alive. Afterwards
 * the dialog either reports a password error and stays open, or accepts. Cancel is refused while
 * busy_ is set.
 */
#include "ui/qt/logon_dialog.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

#include "settings/settings_store.h"
#include "ui/qt/dialog_logo.h"
#include "ui/qt/error_dialog.h"
#include "ui/qt/hyperlink_control.h"
#include "ui/qt/qt_icon_image.h"

namespace vxa {
namespace {

// Returns an empty string when the setting is not stored, so the caller can test isEmpty.
QString setting(const SettingsStore& store, const char* name) {
  std::string value;
  if (!store.readText(name, value)) return {};
  return QString::fromStdString(value);
}

// Gives a link its text and target from the settings, when they are stored.
void setUpLink(HyperlinkControl* link, const SettingsStore& store, const char* textName, const char* urlName) {
  std::string value;
  // Each part is set only when stored, so a missing text keeps the constructor's text and a
  // missing URL keeps whatever target the control chose for that text.
  if (store.readText(textName, value)) link->setLinkText(QString::fromStdString(value));
  if (store.readText(urlName, value)) link->setURL(QString::fromStdString(value));
}

}  // namespace

LogonDialog::LogonDialog(const LogonRequest& request, const DesktopServices& services, QWidget* parent)
    : QDialog(parent), services_(services.completed()) {
  setWindowTitle("Logon");
  setWindowIcon(programIcon());

  loginId_ = new QLineEdit;
  loginId_->setObjectName("loginId");
  loginId_->setMinimumWidth(220);
  password_ = new QLineEdit;
  password_->setObjectName("password");
  password_->setEchoMode(QLineEdit::Password);
  remember_ = new QCheckBox("Remember Password");
  remember_->setObjectName("rememberPassword");
  login_ = new QPushButton("Login");
  login_->setObjectName("login");
  // As the default button, Login is pressed by Enter in either field.
  login_->setDefault(true);
  cancel_ = new QPushButton("Cancel");
  cancel_->setObjectName("cancel");
  logo_ = new QLabel;
  logo_->setObjectName("logo");
  createAccount_ = new HyperlinkControl("Create Accout");
  createAccount_->setObjectName("createAccount");
  requestAssistance_ = new HyperlinkControl("Request Assistance");
  requestAssistance_->setObjectName("requestAssistance");

  connect(login_, &QPushButton::clicked, this, &LogonDialog::login);
  // Cancel goes through the overridden reject, so it does nothing while a login runs.
  connect(cancel_, &QPushButton::clicked, this, &LogonDialog::reject);

  auto* fields = new QFormLayout;
  fields->addRow("Login ID", loginId_);
  fields->addRow("Password", password_);
  fields->addRow(QString(), remember_);

  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  top->addWidget(logo_, 0, Qt::AlignTop);
  top->addLayout(fields, 1);

  auto* links = new QHBoxLayout;
  links->addWidget(createAccount_);
  links->addStretch();
  links->addWidget(requestAssistance_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(login_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(6);
  layout->addLayout(links);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  // SetFixedSize makes the dialog take its layout's size hint and keeps the user from resizing it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // On opening: caption, links from the settings, logo.
  const SettingsStore store;
  caption_ = QString::fromStdString(request.title);
  // A non-empty request title wins. The stored "Title" only fills the caption used for message
  // boxes, because the window title changes only for a non-empty request title.
  if (caption_.isEmpty()) caption_ = setting(store, "Title");
  if (!request.title.empty()) setWindowTitle(caption_);
  setUpLink(createAccount_, store, "CreateAccountLinkText", "CreateAccountURL");
  setUpLink(requestAssistance_, store, "RequestAssistanceLinkText", "RequestAssistanceURL");
  connectLink(createAccount_, services_);
  connectLink(requestAssistance_, services_);
  showDialogLogo(logo_, QString::fromStdString(request.logoPath));

  loginId_->setText(QString::fromStdString(request.loginId));
  // With a known login ID the focus starts in the password field.
  if (!request.loginId.empty()) password_->setFocus();
}

LogonDialog::~LogonDialog() = default;

LogonResult LogonDialog::logonResult() const { return result_; }

void LogonDialog::setBusy(bool busy) {
  busy_ = busy;
  login_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  loginId_->setEnabled(!busy);
  password_->setEnabled(!busy);
  remember_->setEnabled(!busy);
  if (busy) setCursor(Qt::BusyCursor);
  else unsetCursor();
}

void LogonDialog::reject() {
  if (busy_) return;  // the login call still runs
  QDialog::reject();
}

LogonAnswer LogonDialog::runLogin(const std::string& loginId, const std::string& password) {
  std::optional<std::string> machineId;
  std::string stored;
  // An empty stored MachineID counts as none, so the client gets nullopt rather than an empty
  // string.
  if (SettingsStore().readText("MachineID", stored) && !stored.empty()) machineId = stored;

  LogonAnswer answer;
  // This local loop keeps the dialog painting while the worker waits on the network. The disabled
  // widgets and busy_ stop those events from starting a second login or closing the dialog.
  QEventLoop wait;
  bool finished = false;
  // The worker uses the client alone; the GUI thread touches it only after the join.
  std::thread worker([&] {
    // The client is made on the first press, on the worker, and reused by later presses.
    if (!client_) client_ = services_.makeLogonClient();
    answer = client_->loginUser(loginId, password, machineId);
    // The completion is queued to the GUI thread, where wait lives, so finished is written and
    // read only on that thread.
    QMetaObject::invokeMethod(&wait, [&] {
      finished = true;
      wait.quit();
    }, Qt::QueuedConnection);
  });
  while (!finished) wait.exec();
  // The worker has already posted its last step, so the join returns quickly and makes answer and
  // client_ visible to this thread.
  worker.join();
  return answer;
}

void LogonDialog::login() {
  if (busy_) return;
  // The values are stored before the call, so a failure that closes the dialog with OK still
  // leaves them in logonResult.
  result_.loginId = loginId_->text().toStdString();
  result_.password = password_->text().toStdString();
  result_.rememberPassword = remember_->isChecked();

  setBusy(true);
  const LogonAnswer answer = runLogin(result_.loginId, result_.password);
  setBusy(false);

  // Example: "invalid password" matches despite its case, so a message box with the caption
  // appears and the password is selected for retyping. "Server not found" falls through and
  // accepts.
  if (!answer.ok && isPasswordRetryError(answer.errorText)) {
    services_.dialogPrompts().messageBox(this, caption_, QString::fromStdString(answer.errorText),
                                         MessageIcon::Error, MessageButtons::Ok);
    password_->setFocus();
    password_->selectAll();
    return;
  }
  QDialog::accept();
}

}  // namespace vxa
