/*
 * Builds the Settings dialog's controls, fills them from the settings store, and on OK writes back
 * only the values that differ from what was shown when it opened. loadSettings records those shown
 * values in opened_, homeDirAtOpening_ and loginIdAtOpening_. accept, minutesForSaving and
 * browseHomeDirectory compare against them, so loadSettings must run after buildControls and
 * before the user acts. Message boxes and the folder chooser go through the dialog prompts of the
 * desktop services. The home-directory choice ends by running the tray's sync and stop requests.
 */
#include "ui/qt/settings_dialog.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "settings/password_codec.h"
#include "settings/settings_store.h"
#include "settings/sync_period.h"
#include "platform/unique_fd.h"
#include "ui/qt/home_directory_check.h"
#include "ui/qt/qt_icon_image.h"

namespace vxa {
namespace {

constexpr const char* kHomeDirectoryQuestion =
    "Changing the Home Directory requires the Sync Engine to synchronize and shutdown.\n"
    "          After the engine is shutdown it must be restarted manually.\n\n"
    "\t\t     Would you like to continue?";

QString toQ(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Whole kilobytes by integer division: 5000 bytes give "4 K", 0 to 1024 bytes give "1 K", and no
// size at all gives "0K".
std::string logSizeText(std::optional<uint64_t> sizeBytes) {
  if (!sizeBytes) return "0K";
  const uint64_t kilobytes = *sizeBytes <= 1024 ? 1 : *sizeBytes / 1024;
  return std::to_string(kilobytes) + " K";
}

// Opening the file rather than only stat-ing the path makes an unreadable file count as absent. A
// directory or other non-regular file gives no size either, and an empty path is refused before
// any system call.
std::optional<uint64_t> readableFileSize(const std::string& path) {
  if (path.empty()) return std::nullopt;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// The controls must exist before loadSettings fills them. services_ holds its own copy, so the
// caller's services need not outlive the dialog.
SettingsDialog::SettingsDialog(const DesktopServices& services, const TrayRequests& requests, QWidget* parent)
    : QDialog(parent), services_(services.completed()), requests_(requests) {
  setWindowTitle("Settings");
  setWindowIcon(programIcon());
  buildControls();
  loadSettings();
}

// The minutes box and its label start disabled until loadSettings picks the mode.
void SettingsDialog::buildControls() {
  // Synchronization
  homeDir_ = new QLineEdit;
  homeDir_->setObjectName("homeDirectory");
  homeDir_->setReadOnly(true);
  homeDir_->setMinimumWidth(300);
  browse_ = new QPushButton("...");
  browse_->setObjectName("browse");
  browse_->setFixedWidth(browse_->fontMetrics().horizontalAdvance("....") + 24);
  manual_ = new QRadioButton("Manual");
  manual_->setObjectName("manual");
  periodic_ = new QRadioButton("Periodic");
  periodic_->setObjectName("periodic");
  // The group, owned by the dialog, keeps Manual and Periodic mutually exclusive.
  auto* mode = new QButtonGroup(this);
  mode->addButton(manual_);
  mode->addButton(periodic_);
  minutes_ = new QSpinBox;
  minutes_->setObjectName("minutes");
  minutes_->setRange(kMinimumSyncMinutes, kMaximumSyncMinutes);
  minutes_->setEnabled(false);
  minutesLabel_ = new QLabel("minutes");
  minutesLabel_->setEnabled(false);
  keepVersions_ = new QCheckBox("Keep File Versions");
  keepVersions_->setObjectName("keepVersions");

  auto* homeRow = new QHBoxLayout;
  homeRow->addWidget(homeDir_, 1);
  homeRow->addWidget(browse_);
  auto* periodicRow = new QHBoxLayout;
  periodicRow->addWidget(periodic_);
  periodicRow->addWidget(minutes_);
  periodicRow->addWidget(minutesLabel_);
  periodicRow->addStretch();

  auto* sync = new QGroupBox("Synchronization");
  auto* syncLayout = new QGridLayout(sync);
  syncLayout->addWidget(new QLabel("Home Directory"), 0, 0);
  syncLayout->addLayout(homeRow, 0, 1);
  syncLayout->addWidget(manual_, 1, 1);
  syncLayout->addLayout(periodicRow, 2, 1);
  syncLayout->addWidget(keepVersions_, 3, 1);
  syncLayout->setColumnStretch(1, 1);

  // Activity
  logActivity_ = new QCheckBox("Log Engine Activity");
  logActivity_->setObjectName("logActivity");
  logSize_ = new QLabel("0 K");
  logSize_->setObjectName("logSize");
  // Reserving room for "99999999 K" keeps the label from resizing the layout when a size is shown.
  logSize_->setMinimumWidth(logSize_->fontMetrics().horizontalAdvance("99999999 K"));
  reset_ = new QPushButton("Reset");
  reset_->setObjectName("reset");
  reset_->setEnabled(false);
  pending_ = new QLabel("0");
  pending_->setObjectName("pendingEvents");

  auto* activity = new QGroupBox("Activity");
  auto* activityLayout = new QGridLayout(activity);
  activityLayout->addWidget(logActivity_, 0, 0, 1, 4);
  activityLayout->addWidget(new QLabel("Current Size"), 1, 0);
  activityLayout->addWidget(logSize_, 1, 1);
  activityLayout->addWidget(reset_, 1, 2);
  activityLayout->addWidget(new QLabel("Sync Events Pending:"), 2, 0);
  activityLayout->addWidget(pending_, 2, 1);
  activityLayout->setColumnStretch(3, 1);

  // Authentication
  loginId_ = new QLineEdit;
  loginId_->setObjectName("loginId");
  password_ = new QLineEdit;
  password_->setObjectName("password");
  password_->setEchoMode(QLineEdit::Password);
  remember_ = new QCheckBox("Remember Password");
  remember_->setObjectName("rememberPassword");

  auto* auth = new QGroupBox("Authentication");
  auto* authLayout = new QGridLayout(auth);
  authLayout->addWidget(new QLabel("Login ID"), 0, 0);
  authLayout->addWidget(loginId_, 0, 1);
  authLayout->addWidget(new QLabel("Password"), 1, 0);
  authLayout->addWidget(password_, 1, 1);
  authLayout->addWidget(remember_, 2, 1);
  authLayout->setColumnStretch(1, 1);

  auto* note = new QLabel(
      "Note:  Changes won't take effect until the Synchronization Engine is stopped and restarted");
  note->setWordWrap(true);

  ok_ = new QPushButton("OK");
  ok_->setObjectName("ok");
  // As the default button, OK takes Enter, so Enter stores the settings too.
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel");
  cancel_->setObjectName("cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sync);
  layout->addWidget(activity);
  layout->addWidget(auth);
  layout->addWidget(note);
  layout->addLayout(buttons);

  // Checking Manual disables the minutes. Checking Periodic unchecks Manual, whose toggled(false)
  // enables them.
  connect(manual_, &QRadioButton::toggled, this, [this](bool on) { setPeriodicEnabled(!on); });
  connect(browse_, &QPushButton::clicked, this, &SettingsDialog::browseHomeDirectory);
  connect(reset_, &QPushButton::clicked, this, &SettingsDialog::resetLog);
  connect(ok_, &QPushButton::clicked, this, &SettingsDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &SettingsDialog::reject);
}

void SettingsDialog::loadSettings() {
  // Each variable is preset to its default before the read, as the store's absent values leave it
  // unchanged.
  const SettingsStore store;
  bool flag = true;  // "KeepVersions" absent reads as on
  store.readFlag("KeepVersions", flag);
  keepVersions_->setChecked(flag);
  flag = false;
  store.readFlag("CreateLogFile", flag);
  logActivity_->setChecked(flag);

  std::string logFile;
  store.readText("LogFile", logFile);
  const std::optional<uint64_t> size = readableFileSize(logFile);
  logSize_->setText(toQ(logSizeText(size)));
  // Reset is offered only when the log file could be opened as a regular file.
  reset_->setEnabled(size.has_value());

  store.readText("RootDir", homeDirAtOpening_);
  homeDir_->setText(toQ(homeDirAtOpening_));

  // The period the engine uses: 300 s when "Synchronize" is absent.
  const uint32_t minutes = static_cast<uint32_t>(SyncPeriodInForce(store).count() / 60);
  // A period beyond 99999 minutes is shown as 99999. Manual (0) reaches setValue, which clamps it
  // to the box's minimum of 10, so opened_.minutes is then 10.
  const int shown = static_cast<int>(std::min<uint32_t>(minutes, kMaximumSyncMinutes));
  // A period below the dialog's own minimum (the 5 minutes of no setting)
  // is shown as it is.
  if (shown != 0 && shown < minutes_->minimum()) minutes_->setMinimum(shown);
  minutes_->setValue(shown);
  if (minutes != 0) periodic_->setChecked(true);
  else manual_->setChecked(true);
  // This call is needed because checking Periodic emits no toggled signal from Manual when neither
  // button was checked before.
  setPeriodicEnabled(minutes != 0);
  // These are taken after the controls are set, so they hold any clamping the spin box did.
  opened_.keepVersions = keepVersions_->isChecked();
  opened_.logActivity = logActivity_->isChecked();
  opened_.manual = manual_->isChecked();
  opened_.minutes = minutes_->value();

  store.readText("LoginID", loginIdAtOpening_);
  loginId_->setText(toQ(loginIdAtOpening_));
  std::string stored;
  store.readText("Password", stored);
  password_->setText(toQ(decodePassword(stored)));
  // Remember is shown checked exactly when a password is stored.
  remember_->setChecked(!stored.empty());
  opened_.password = password_->text();
  opened_.remember = remember_->isChecked();

  std::string pending;
  if (store.readText("ChangeCount", pending)) pending_->setText(toQ(pending));
}

void SettingsDialog::setPeriodicEnabled(bool enabled) {
  minutes_->setEnabled(enabled);
  minutesLabel_->setEnabled(enabled);
}

// The title is read afresh on each call, with the built-in title when the store has none.
QString SettingsDialog::caption() const {
  std::string title;
  if (!SettingsStore().readText("Title", title)) title = "Corvane Nimbrel Sync Engine";
  return toQ(title);
}

// The box's text is parsed rather than value(). The value at opening is returned even below 10;
// any other unparsable or out-of-range number becomes 10. With 3 at opening, leaving 3 gives 3,
// typing 4 gives 10 and typing 45 gives 45.
int SettingsDialog::minutesForSaving() const {
  bool ok = false;
  const int minutes = minutes_->cleanText().trimmed().toInt(&ok);
  if (ok && minutes == opened_.minutes) return minutes;
  if (!ok || minutes < kMinimumSyncMinutes || minutes > kMaximumSyncMinutes) return kMinimumSyncMinutes;
  return minutes;
}

void SettingsDialog::browseHomeDirectory() {
  DialogPrompts& prompts = services_.dialogPrompts();
  const std::optional<QString> chosen = prompts.chooseFolder(this, "Choose directory", homeDir_->text());
  if (!chosen) return;
  // Trailing slashes are stripped so "/home/x/" compares as "/home/x", while "/" stays as it is.
  std::string folder = chosen->toStdString();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  // The check compares against the directory at opening, not one chosen earlier in this dialog. A
  // refusal shows its text and asks nothing further.
  if (std::optional<std::string> refusal = homeDirectoryRefusal(folder, homeDirAtOpening_, services_.installDir)) {
    prompts.messageBox(this, caption(), toQ(*refusal), MessageIcon::Exclamation, MessageButtons::Ok);
    return;
  }
  if (prompts.messageBox(this, caption(), kHomeDirectoryQuestion, MessageIcon::Question, MessageButtons::YesNo) !=
      MessageResult::Yes) {
    return;
  }
  homeDir_->setText(toQ(folder));
  // This runs this class's accept, so RootDir, OldRootDir and any other changed value are written
  // and the dialog closes before the requests below. A missing request is skipped.
  accept();
  // The settings are stored: let the running engine make its last pass and stop.
  if (requests_.sync) requests_.sync();
  if (requests_.stop) requests_.stop();
}

void SettingsDialog::resetLog() {
  std::string logFile;
  SettingsStore().readText("LogFile", logFile);
  if (logFile.empty() || ::unlink(logFile.c_str()) != 0) {
    // errno is read before the message box can change it. With no log file configured, the message
    // shows ENOENT's text.
    const int error = logFile.empty() ? ENOENT : errno;
    services_.dialogPrompts().messageBox(
        this, caption(),
        toQ("The activity log could not be deleted:\n" + logFile + "\n\n" + std::strerror(error)),
        MessageIcon::Exclamation, MessageButtons::Ok);
    return;
  }
  // After a deletion the label shows "0K", and Reset stays disabled until the dialog reopens.
  reset_->setEnabled(false);
  logSize_->setText("0K");
}

// Only what the user changed is stored: a value left as shown stays as it
// was, absent values included (the engine's defaults then stay in force).
void SettingsDialog::accept() {
  SettingsStore store;
  // Flags are compared with their values at opening, so toggling a box twice writes nothing.
  if (logActivity_->isChecked() != opened_.logActivity) store.writeFlag("CreateLogFile", logActivity_->isChecked());
  if (keepVersions_->isChecked() != opened_.keepVersions) store.writeFlag("KeepVersions", keepVersions_->isChecked());

  const std::string homeDir = homeDir_->text().toStdString();
  if (homeDir != homeDirAtOpening_) {
    store.writeText("RootDir", homeDir);
    store.writeText("OldRootDir", homeDirAtOpening_);
  }

  const bool manual = manual_->isChecked();
  // Synchronize is in seconds, with 0 meaning manual. Periodic with 15 minutes writes 900; the
  // largest, 99999 minutes, gives 5999940, which fits a uint32_t.
  if (manual != opened_.manual || (!manual && minutesForSaving() != opened_.minutes)) {
    store.writeNumber("Synchronize", manual ? 0 : static_cast<uint32_t>(minutesForSaving()) * 60);
  }

  // A changed login identifier is kept too, so that a remembered password
  // always belongs to the stored login.
  const std::string loginId = loginId_->text().toStdString();
  // An emptied login field writes nothing, leaving the stored login as it was.
  if (!loginId.empty() && loginId != loginIdAtOpening_) store.writeText("LoginID", loginId);

  if (remember_->isChecked() == opened_.remember && password_->text() == opened_.password) {
    QDialog::accept();
    return;
  }
  std::string encoded;
  // With Remember off, or a password that encodePassword refuses, an empty Password is stored. The
  // next opening reads that as Remember off.
  if (remember_->isChecked()) {
    if (std::optional<std::string> e = encodePassword(password_->text().toStdString())) {
      encoded = *e;
    } else {
      services_.dialogPrompts().messageBox(
          this, caption(),
          "The password holds characters that the stored password format cannot hold "
          "(codes 128 and above), so it is not remembered.",
          MessageIcon::Exclamation, MessageButtons::Ok);
    }
  }
  store.writeText("Password", encoded);
  QDialog::accept();
}

}  // namespace vxa
