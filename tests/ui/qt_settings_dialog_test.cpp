// The Settings dialog: what it shows from the settings, what OK stores, the
// activity log controls and the choice of a new home directory.

#include "ui/qt/settings_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "settings/password_codec.h"
#include "qt_test_fixture.h"

namespace vxa {
namespace {

using test::stored;

class SettingsDialogTest : public test::QtUiTest {
 protected:
  void SetUp() override {
    QtUiTest::SetUp();
    // The home folder's name has a space in it, and the folder is created before it is stored as
    // RootDir, so each test starts with a real home directory.
    home_ = root_.file("Corvane Nimbrel");
    std::filesystem::create_directories(home_);
    settings().writeText("RootDir", home_);
    settings().writeText("Title", "Nimbrel Test Title");
    // Each request only bumps a counter, so a test can check how many times the dialog asked the
    // engine to synchronize or stop, without running any engine.
    requests_.sync = [this] { ++syncs_; };
    requests_.stop = [this] { ++stops_; };
  }
  // The dialog takes its values from the settings at construction, so every test writes its
  // settings first and opens a new dialog for each case.
  std::unique_ptr<SettingsDialog> open() { return std::make_unique<SettingsDialog>(services_, requests_); }

  test::TempDir root_;
  std::string home_;
  TrayRequests requests_;
  int syncs_ = 0;
  int stops_ = 0;
};

TEST_F(SettingsDialogTest, TheStoredIntervalChoosesManualOrPeriodic) {
  // The period shown is the one the engine uses: 300 s without a setting,
  // at least 120 s otherwise.
  struct Case {
    std::optional<uint32_t> seconds;
    bool periodic;
    int minutesShown;
  };
  // Worked numbers: 3600 s shows 60 minutes; 60 s is raised to 120 s and shows 2; 0 means manual,
  // and the disabled box still shows 10.
  const Case cases[] = {{0, false, 10},   {3600, true, 60}, {900, true, 15},
                        {300, true, 5},   {std::nullopt, true, 5}, {60, true, 2}};
  for (const Case& c : cases) {
    if (c.seconds) settings().writeNumber("Synchronize", *c.seconds);
    else settings().remove("Synchronize");
    const std::string name = c.seconds ? std::to_string(*c.seconds) : "absent";
    auto dialog = open();
    EXPECT_EQ(dialog->periodicButton()->isChecked(), c.periodic) << name;
    EXPECT_EQ(dialog->manualButton()->isChecked(), !c.periodic) << name;
    EXPECT_EQ(dialog->minutesBox()->isEnabled(), c.periodic) << name;
    EXPECT_EQ(dialog->minutesLabel()->isEnabled(), c.periodic) << name;
    EXPECT_EQ(dialog->minutesBox()->value(), c.minutesShown) << name;
    // The minimum is normally 10, but it drops to the shown value when that is lower. In the 60 s
    // case the minimum is 2, so the stored period can still be shown.
    EXPECT_EQ(dialog->minutesBox()->minimum(), std::min(10, c.minutesShown)) << name;
    EXPECT_EQ(dialog->minutesBox()->maximum(), 99999);
  }
}

TEST_F(SettingsDialogTest, OkStoresTheIntervalInSeconds) {
  struct Case {
    bool periodic;
    QString minutesText;
    uint32_t storedSeconds;
  };
  const Case cases[] = {
      {true, "15", 900},
      {true, "99999", 5999940},
      {false, "15", 0},
      {true, "5", 600},  // not a valid position: the lower limit, 10 minutes
  };
  for (const Case& c : cases) {
    // Every case starts from manual, so the click on the periodic button is the only thing that
    // enables the minutes box.
    settings().writeNumber("Synchronize", 0);
    auto dialog = open();
    if (c.periodic) dialog->periodicButton()->click();
    EXPECT_EQ(dialog->minutesBox()->isEnabled(), c.periodic);
    // The text is typed into the spin box's own line edit instead of calling setValue. This checks
    // that OK reads the raw, uncommitted text; for example 99999 minutes times 60 gives 5999940 s.
    dialog->minutesBox()->findChild<QLineEdit*>()->setText(c.minutesText);
    dialog->okButton()->click();
    // The starting value differs from every expected result, so a read that changed nothing would
    // fail the comparison.
    uint32_t seconds = 12345;
    ASSERT_TRUE(settings().readNumber("Synchronize", seconds));
    EXPECT_EQ(seconds, c.storedSeconds) << c.minutesText.toStdString();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
  }
}

// OK stores only what the user changed: a dialog opened and closed with OK
// leaves the settings file as it was, absent values absent.
TEST_F(SettingsDialogTest, OkWithoutChangesStoresNothing) {
  // The settings live in a file under XDG_CONFIG_HOME. Comparing the file's bytes catches any
  // rewrite at all, not just a changed value.
  const std::string file = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Corvane Networks/Nimbrel Sync Engine.conf";
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"nothing but the home folder", [&] {}},
      {"a period below the dialog's minimum", [&] { settings().writeNumber("Synchronize", 150); }},
      {"everything set",
       [&] {
         settings().writeNumber("Synchronize", 0);
         settings().writeFlag("KeepVersions", false);
         settings().writeFlag("CreateLogFile", true);
         settings().writeText("LoginID", "alice");
         settings().writeText("Password", *encodePassword("abc"));
       }},
  };
  for (const Case& c : cases) {
    // Removing every key the dialog can write makes each case start from the same file. RootDir
    // and Title from SetUp stay.
    for (const char* name : {"Synchronize", "KeepVersions", "CreateLogFile", "LoginID", "Password"})
      settings().remove(name);
    c.arrange();
    const std::string before = test::readFile(file);
    // A missing or empty file would make the later comparison pass for nothing.
    ASSERT_FALSE(before.empty()) << file;
    auto dialog = open();
    dialog->okButton()->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(test::readFile(file), before) << c.name;
  }
}

TEST_F(SettingsDialogTest, ShowsTheLogSizeInWholeKilobytes) {
  const std::string log = root_.file("NetSyncLog.wlg");
  struct Case {
    std::optional<size_t> bytes;  // nothing: no log file
    QString text;
    bool resetEnabled;
  };
  // The size is the byte count divided by 1024, and any existing file shows at least 1. So 0, 500
  // and 1025 bytes all show "1 K", and 2048 shows "2 K". With no file the label reads "0K", with
  // no space, and Reset is disabled.
  const Case cases[] = {
      {500, "1 K", true}, {10240, "10 K", true}, {0, "1 K", true},
      {1025, "1 K", true}, {2048, "2 K", true}, {std::nullopt, "0K", false},
  };
  // LogFile points inside the test's temporary root, so only a test file is ever sized or deleted.
  settings().writeText("LogFile", log);
  for (const Case& c : cases) {
    // Removing the file at the start of each case leaves no file behind for the case that has
    // none.
    std::filesystem::remove(log);
    if (c.bytes) test::writeFile(log, std::string(*c.bytes, 'l'));
    auto dialog = open();
    EXPECT_EQ(dialog->logSizeLabel()->text(), c.text);
    EXPECT_EQ(dialog->resetButton()->isEnabled(), c.resetEnabled);
  }
}

TEST_F(SettingsDialogTest, ResetDeletesTheLogAndReportsAFailure) {
  const std::string log = root_.file("NetSyncLog.wlg");
  settings().writeText("LogFile", log);
  test::writeFile(log, std::string(4096, 'l'));
  auto dialog = open();
  ASSERT_EQ(dialog->logSizeLabel()->text(), "4 K");
  dialog->resetButton()->click();
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_EQ(dialog->logSizeLabel()->text(), "0K");
  EXPECT_FALSE(dialog->resetButton()->isEnabled());
  // A successful delete updates the label and the button without showing any message.
  EXPECT_TRUE(prompts_.calls.empty());

  // The file vanished after the dialog opened: the delete fails.
  test::writeFile(log, "x");
  // The dialog opens while the 1-byte file exists, so it shows "1 K" with Reset enabled. The file
  // is then deleted behind its back, so the Reset click has nothing to delete.
  auto second = open();
  std::filesystem::remove(log);
  second->resetButton()->click();
  // The failure produces one message, captioned with the stored Title and naming the log's path.
  // The label and the button keep the state they had before the click.
  ASSERT_EQ(prompts_.calls.size(), 1u);
  EXPECT_EQ(prompts_.calls[0].caption, "Nimbrel Test Title");
  EXPECT_TRUE(prompts_.calls[0].text.contains(QString::fromStdString(log)));
  EXPECT_EQ(second->logSizeLabel()->text(), "1 K");
  EXPECT_TRUE(second->resetButton()->isEnabled());
}

TEST_F(SettingsDialogTest, ShowsAndStoresFlagsCredentialsAndPendingEvents) {
  settings().writeFlag("CreateLogFile", true);
  settings().writeNumber("ChangeCount", 7);
  settings().writeText("LoginID", "alice");
  settings().writeText("Password", *encodePassword("abc"));
  auto dialog = open();
  EXPECT_TRUE(dialog->keepVersionsCheck()->isChecked());  // absent reads as on
  EXPECT_TRUE(dialog->logActivityCheck()->isChecked());
  EXPECT_EQ(dialog->pendingEventsLabel()->text(), "7");
  EXPECT_EQ(dialog->loginIdEdit()->text(), "alice");
  // The password is stored encoded; the dialog shows it decoded and hides it with password echo.
  EXPECT_EQ(dialog->passwordEdit()->text(), "abc");
  EXPECT_EQ(dialog->passwordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(dialog->rememberCheck()->isChecked());
  EXPECT_TRUE(dialog->homeDirectoryEdit()->isReadOnly());
  EXPECT_EQ(dialog->homeDirectoryEdit()->text().toStdString(), home_);
  test::saveArtifact(dialog.get(), "settings_dialog");
  QStringList labels;
  // Every label's text is collected, so the exact note is found whichever label holds it.
  for (const QLabel* label : dialog->findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains(
      "Note:  Changes won't take effect until the Synchronization Engine is stopped and restarted"))
      << labels.join("|").toStdString();

  dialog->keepVersionsCheck()->setChecked(false);
  dialog->logActivityCheck()->setChecked(false);
  dialog->passwordEdit()->setText("xyz");
  dialog->okButton()->click();
  bool flag = true;
  ASSERT_TRUE(settings().readFlag("KeepVersions", flag));
  EXPECT_FALSE(flag);
  ASSERT_TRUE(settings().readFlag("CreateLogFile", flag));
  EXPECT_FALSE(flag);
  // The password is stored in its encoded form, so the expected value is encoded the same way.
  EXPECT_EQ(stored("Password"), *encodePassword("xyz"));
  EXPECT_EQ(stored("RootDir"), home_);
  // Pressing OK without choosing a folder leaves RootDir as it was and never writes OldRootDir.
  EXPECT_EQ(stored("OldRootDir"), "(absent)");

  // Without Remember Password the stored password is emptied.
  auto again = open();
  again->rememberCheck()->setChecked(false);
  again->loginIdEdit()->setText("bob");
  again->okButton()->click();
  // Clearing Remember Password stores an empty text; the key does not become absent. The login ID
  // is still stored.
  EXPECT_EQ(stored("Password"), "");
  EXPECT_EQ(stored("LoginID"), "bob");
}

TEST_F(SettingsDialogTest, ChoosingTheSameHomeDirectoryAgainStoresNothing) {
  // The trailing slash makes this path equal to the current home only after normalizing, and it
  // still counts as the same folder. The dialog still closes as accepted, but RootDir stays the
  // same and no OldRootDir is written.
  prompts_.folder = QString::fromStdString(home_ + "/");
  prompts_.answers = {MessageResult::Yes};
  auto dialog = open();
  dialog->browseButton()->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(stored("RootDir"), home_);
  EXPECT_EQ(stored("OldRootDir"), "(absent)");
}

TEST_F(SettingsDialogTest, ANewHomeDirectoryIsStoredAndTheEngineAskedToSyncAndStop) {
  const std::string other = root_.file("Other Home");
  std::filesystem::create_directories(other);
  prompts_.folder = QString::fromStdString(other);
  // The scripted prompts consume their answers in order; here the single confirmation gets Yes.
  prompts_.answers = {MessageResult::Yes};
  auto dialog = open();
  dialog->browseButton()->click();

  // One folder browser titled "Choose directory" comes first, then one Yes/No question captioned
  // with the Title. After Yes, the old home goes to OldRootDir and the new one to RootDir, and
  // exactly one sync and one stop are requested.
  ASSERT_EQ(prompts_.folderTitles.size(), 1u);
  EXPECT_EQ(prompts_.folderTitles[0], "Choose directory");
  ASSERT_EQ(prompts_.calls.size(), 1u);
  EXPECT_EQ(prompts_.calls[0].caption, "Nimbrel Test Title");
  EXPECT_EQ(prompts_.calls[0].text,
            "Changing the Home Directory requires the Sync Engine to synchronize and shutdown.\n"
            "          After the engine is shutdown it must be restarted manually.\n\n"
            "\t\t     Would you like to continue?");
  EXPECT_EQ(prompts_.calls[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(stored("RootDir"), other);
  EXPECT_EQ(stored("OldRootDir"), home_);
  EXPECT_EQ(syncs_, 1);
  EXPECT_EQ(stops_, 1);
}

TEST_F(SettingsDialogTest, AnsweringNoLeavesEverythingAsItWas) {
  const std::string other = root_.file("Other Home");
  std::filesystem::create_directories(other);
  prompts_.folder = QString::fromStdString(other);
  // With No, the dialog is not accepted and the edit, the settings and the engine are all left
  // alone.
  prompts_.answers = {MessageResult::No};
  auto dialog = open();
  dialog->browseButton()->click();
  EXPECT_NE(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->homeDirectoryEdit()->text().toStdString(), home_);
  EXPECT_EQ(stored("OldRootDir"), "(absent)");
  EXPECT_EQ(syncs_ + stops_, 0);

  // Cancelling the folder browser asks nothing.
  prompts_.folder.reset();
  dialog->browseButton()->click();
  EXPECT_EQ(prompts_.calls.size(), 1u);
}

TEST_F(SettingsDialogTest, AHomeDirectoryInsideTheOldOneOrTheProgramFolderIsRefused) {
  const std::string inside = home_ + "/sub";
  const std::string inInstall = install_.file("data");
  std::filesystem::create_directories(inside);
  std::filesystem::create_directories(inInstall);
  // Three refusals: a subfolder of the current home, a subfolder of the install directory, and the
  // install directory itself.
  const std::pair<std::string, QString> cases[] = {
      {inside, "inside the current home directory"},
      {inInstall, "inside the program's folder"},
      {install_.path(), "inside the program's folder"},
  };
  for (const auto& [folder, reason] : cases) {
    // The calls are cleared for each case, so each case checks for exactly one message of its own.
    prompts_.calls.clear();
    prompts_.folder = QString::fromStdString(folder);
    prompts_.answers = {MessageResult::Yes};
    auto dialog = open();
    dialog->browseButton()->click();
    ASSERT_EQ(prompts_.calls.size(), 1u) << folder;
    // A refusal is a message with an OK button only, so the Yes in the answer queue is never used.
    // The dialog stays unaccepted and neither setting changes.
    EXPECT_EQ(prompts_.calls[0].buttons, MessageButtons::Ok);
    EXPECT_TRUE(prompts_.calls[0].text.contains(reason)) << prompts_.calls[0].text.toStdString();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(stored("RootDir"), home_);
    EXPECT_EQ(stored("OldRootDir"), "(absent)");
  }
  EXPECT_EQ(syncs_ + stops_, 0);
}

}  // namespace
}  // namespace vxa
