#pragma once
// The Settings dialog of the tray: home directory, manual or periodic
// synchronisation, file versions, the activity log and the credentials. It
// reads the settings when it opens and writes them on OK; they take effect
// at the engine's next start.
//
// Choosing a new home directory asks whether the engine may synchronize and
// stop; on Yes the dialog requests both (the engine moves the old home
// directory's contents at its next start) and closes as with OK. A folder
// inside the program's folder or inside the current home directory is
// refused with a message.

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/qt/desktop_services.h"
#include "ui/user_interface.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vxa {

inline constexpr int kMinimumSyncMinutes = 10;
inline constexpr int kMaximumSyncMinutes = 99999;

// The size text of the activity log: whole kilobytes ("%d K", any size up to
// 1024 bytes counts as 1 K), or "0K" when the file cannot be opened.
std::string logSizeText(std::optional<uint64_t> sizeBytes);
// The size of a regular file that can be opened for reading.
std::optional<uint64_t> readableFileSize(const std::string& path);

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  SettingsDialog(const DesktopServices& services, const TrayRequests& requests, QWidget* parent = nullptr);

  QLineEdit* homeDirectoryEdit() const { return homeDir_; }
  QPushButton* browseButton() const { return browse_; }
  QRadioButton* manualButton() const { return manual_; }
  QRadioButton* periodicButton() const { return periodic_; }
  QSpinBox* minutesBox() const { return minutes_; }
  QLabel* minutesLabel() const { return minutesLabel_; }
  QCheckBox* keepVersionsCheck() const { return keepVersions_; }
  QCheckBox* logActivityCheck() const { return logActivity_; }
  QLabel* logSizeLabel() const { return logSize_; }
  QPushButton* resetButton() const { return reset_; }
  QLabel* pendingEventsLabel() const { return pending_; }
  QLineEdit* loginIdEdit() const { return loginId_; }
  QLineEdit* passwordEdit() const { return password_; }
  QCheckBox* rememberCheck() const { return remember_; }
  QPushButton* okButton() const { return ok_; }

 public slots:
  void browseHomeDirectory();
  void resetLog();
  void accept() override;

 private:
  void buildControls();
  void loadSettings();
  void setPeriodicEnabled(bool enabled);
  int minutesForSaving() const;
  QString caption() const;

  DesktopServices services_;
  TrayRequests requests_;
  std::string homeDirAtOpening_;
  std::string loginIdAtOpening_;
  // What the controls showed when the dialog opened.
  struct Opened {
    bool keepVersions = true;
    bool logActivity = false;
    bool manual = false;
    int minutes = 0;
    QString password;
    bool remember = false;
  } opened_;

  QLineEdit* homeDir_;
  QPushButton* browse_;
  QRadioButton* manual_;
  QRadioButton* periodic_;
  QSpinBox* minutes_;
  QLabel* minutesLabel_;
  QCheckBox* keepVersions_;
  QCheckBox* logActivity_;
  QLabel* logSize_;
  QPushButton* reset_;
  QLabel* pending_;
  QLineEdit* loginId_;
  QLineEdit* password_;
  QCheckBox* remember_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace vxa
