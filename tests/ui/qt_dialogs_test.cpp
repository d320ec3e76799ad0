// The Logon, Error, Message and About dialogs: their texts and states when
// they open, and what their controls do.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "qt_test_fixture.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/error_dialog.h"
#include "ui/qt/hyperlink_control.h"
#include "ui/qt/logon_dialog.h"
#include "ui/qt/message_dialog.h"
#include "ui/qt/qt_icon_image.h"

namespace vxa {
namespace {

// settings(), services_, prompts_ and the logon and opener fields used below come from QtUiTest.
// Each dialog here takes services_ and reads the settings written before it is built.
class DialogsTest : public test::QtUiTest {};

TEST_F(DialogsTest, LogonOpensWithTheCallersTextsAndTheStoredLinks) {
  // The stored CreateAccountLinkText, CreateAccountURL and RequestAssistanceURL settings replace
  // the link texts and targets the dialog starts with.
  settings().writeText("CreateAccountLinkText", "Create a New Account");
  settings().writeText("CreateAccountURL", "https://service.example/new");
  settings().writeText("RequestAssistanceURL", "mailto:help@service.example");
  // The first field becomes the login ID text, the second the window title and the third the logo
  // file.
  LogonDialog dialog({"alice", "Corvane Nimbrel Sync Engine", "/no/such/logo.bmp"}, services_);
  EXPECT_EQ(dialog.windowTitle(), "Corvane Nimbrel Sync Engine");
  EXPECT_EQ(dialog.loginIdEdit()->text(), "alice");
  EXPECT_TRUE(dialog.passwordEdit()->text().isEmpty());
  EXPECT_EQ(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.rememberCheck()->text(), "Remember Password");
  EXPECT_FALSE(dialog.rememberCheck()->isChecked());
  EXPECT_EQ(dialog.loginButton()->text(), "Login");
  EXPECT_EQ(dialog.cancelButton()->text(), "Cancel");
  EXPECT_EQ(dialog.createAccountLink()->text(), "Create a New Account");
  EXPECT_EQ(dialog.createAccountLink()->url(), "https://service.example/new");
  // No stored text: the template's text stays.
  EXPECT_EQ(dialog.requestAssistanceLink()->text(), "Request Assistance");
  EXPECT_EQ(dialog.requestAssistanceLink()->url(), "mailto:help@service.example");
  // A logo that does not load leaves the built-in one.
  EXPECT_EQ(dialog.logoLabel()->pixmap().toImage(), builtInLogo().toImage());
  test::saveArtifact(&dialog, "logon_dialog");
}

TEST_F(DialogsTest, LogonWithoutCallerTitleKeepsItsCaptionAndShowsALogoFile) {
  test::TempDir dir;
  QImage logo(40, 20, QImage::Format_RGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(QString::fromStdString(dir.file("logo.png"))));
  // An empty title keeps the default caption "Logon", and a logo file that loads is shown at its
  // own 40 x 20 size.
  LogonDialog dialog({"", "", dir.file("logo.png")}, services_);
  EXPECT_EQ(dialog.windowTitle(), "Logon");
  EXPECT_EQ(dialog.logoLabel()->pixmap().size(), QSize(40, 20));
  EXPECT_EQ(dialog.createAccountLink()->text(), "Create Accout");
}

TEST_F(DialogsTest, OnlyThePasswordErrorsKeepTheLogonDialogOpen) {
  settings().writeText("Title", "Nimbrel Title");
  // The retry check ignores letter case but otherwise needs an exact match. "password  must be
  // specified." with two blanks matches, while the one-blank form and a trailing blank do not.
  const std::pair<std::string, bool> cases[] = {
      {"Invalid Password", true},
      {"INVALID PASSWORD", true},
      {"password  must be specified.", true},
      {"Password must be specified.", false},  // one blank: another error
      {"Invalid Password ", false},
      {"ERROR, Unable to connect to server\n", false},
      {"Account locked", false},
  };
  for (const auto& [error, staysOpen] : cases) {
    // The prompt records and the scripted answer are reset for each case, so the boxes from one
    // case are not counted in the next.
    prompts_.calls.clear();
    logonAnswers_->assign({LogonAnswer{false, error}});
    LogonDialog dialog({"alice", "", ""}, services_);
    dialog.show();
    dialog.passwordEdit()->setText("secret");
    dialog.rememberCheck()->setChecked(true);
    // After a failed logon, the dialog either shows the error in a box and stays open, or closes
    // as accepted with no box.
    dialog.loginButton()->click();
    EXPECT_EQ(dialog.isVisible(), staysOpen) << error;
    EXPECT_EQ(dialog.result() == QDialog::Accepted, !staysOpen) << error;
    ASSERT_EQ(prompts_.calls.size(), staysOpen ? 1u : 0u) << error;
    if (staysOpen) {
      EXPECT_EQ(prompts_.calls[0].text.toStdString(), error);
      // The box caption comes from the stored Title setting, not from the dialog's own title.
      EXPECT_EQ(prompts_.calls[0].caption, "Nimbrel Title");
      EXPECT_EQ(prompts_.calls[0].icon, MessageIcon::Error);
    }
  }
}

TEST_F(DialogsTest, LogonUsesOneClientWithTheStoredMachineId) {
  settings().writeText("MachineID", "M-17");
  // The first answer fails with a retry error and the second succeeds, so two clicks are needed.
  logonAnswers_->assign({LogonAnswer{false, "Invalid Password"}, LogonAnswer{true, {}}});
  LogonDialog dialog({"alice", "", ""}, services_);
  dialog.show();
  dialog.passwordEdit()->setText("wrong");
  dialog.loginButton()->click();
  // The second click only makes sense on a dialog that is still open, so a closed dialog stops the
  // test here.
  ASSERT_TRUE(dialog.isVisible());
  dialog.passwordEdit()->setText("right");
  dialog.rememberCheck()->setChecked(true);
  dialog.loginButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  // Retries reuse the client made for the first attempt.
  EXPECT_EQ(clientsMade_, 1);
  ASSERT_EQ(logonCalls_->size(), 2u);
  EXPECT_EQ((*logonCalls_)[1].loginId, "alice");
  EXPECT_EQ((*logonCalls_)[1].password, "right");
  EXPECT_EQ((*logonCalls_)[1].machineId, std::optional<std::string>("M-17"));
  // logonResult holds the values of the successful attempt, including the remember flag set just
  // before it.
  const LogonResult result = dialog.logonResult();
  EXPECT_EQ(result.loginId, "alice");
  EXPECT_EQ(result.password, "right");
  EXPECT_TRUE(result.rememberPassword);

  // Without a stored machine identifier none is sent.
  settings().writeText("MachineID", "");
  LogonDialog second({"bob", "", ""}, services_);
  // The second dialog is never shown, yet clicking Login still makes a logon call.
  second.loginButton()->click();
  EXPECT_EQ(logonCalls_->back().machineId, std::nullopt);
}

TEST_F(DialogsTest, ErrorDialogShowsTheMessageAndItsLink) {
  // ErrorDialog takes the message, the link target and the link text, in that order.
  ErrorDialog dialog("Synchronization server not available - ERROR, no such host",
                     "https://status.example/", "What's wrong with the Nimbrel Server?", services_);
  EXPECT_EQ(dialog.windowTitle(), "Error");
  EXPECT_EQ(dialog.messageLabel()->text(), "Synchronization server not available - ERROR, no such host");
  EXPECT_TRUE(dialog.messageLabel()->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(dialog.link()->text(), "What's wrong with the Nimbrel Server?");
  EXPECT_EQ(dialog.link()->url(), "https://status.example/");
  EXPECT_TRUE(dialog.link()->font().underline());
  EXPECT_EQ(dialog.okButton()->text(), "OK");
  test::saveArtifact(&dialog, "error_dialog");

  QTest::mouseClick(dialog.link(), Qt::LeftButton);
  // The link turns visited only after opening reports success, which can come after the click
  // returns, so the test polls.
  ASSERT_TRUE(test::waitUntil([&] { return dialog.link()->isVisited(); }));
  EXPECT_EQ(opened(), std::vector<std::string>{"https://status.example/"});
}

TEST_F(DialogsTest, AFailedLinkExplainsWhyAndStaysUnvisited) {
  // The fixture's opener returns 26 in this test, which the link reports using that code's text.
  openResult_ = 26;
  ErrorDialog dialog("Account full", "https://account.example/", "View Account Details...", services_);
  dialog.show();
  QTest::mouseClick(dialog.link(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !prompts_.calls.empty(); }));
  ASSERT_EQ(prompts_.calls.size(), 1u);
  EXPECT_EQ(prompts_.calls[0].text, "Unable to open hyperlink:\n\nA sharing violation occurred. ");
  // Link failures use the exclamation icon, unlike the error icon used for logon retries.
  EXPECT_EQ(prompts_.calls[0].icon, MessageIcon::Exclamation);
  EXPECT_FALSE(dialog.link()->isVisited());
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DialogsTest, MessageDialogCompactsItsNoticeAsAPath) {
  MessageDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Message Dialog");
  EXPECT_EQ(dialog.noticeLabel()->text(), "The message goes here");
  EXPECT_FALSE(dialog.isModal());

  const QString path = "/home/user/Documents/Corvane Nimbrel/Projects/2024/report-final.txt";
  // The notice is compacted like a path, so that it fits 44 characters.
  dialog.setTexts(QString("Updating"), path);
  EXPECT_EQ(dialog.windowTitle(), "Updating");
  // 24 leading characters, then "...", then the 17-character last name make exactly 44.
  EXPECT_EQ(dialog.noticeLabel()->text(), "/home/user/Documents/Cor.../report-final.txt");
  EXPECT_LE(dialog.noticeLabel()->text().size(), 44);

  // nullopt keeps the current title and changes only the notice, and a short notice stays as
  // given.
  dialog.setTexts(std::nullopt, "Downloading vxa");
  EXPECT_EQ(dialog.windowTitle(), "Updating");
  EXPECT_EQ(dialog.noticeLabel()->text(), "Downloading vxa");
  dialog.setTexts(std::nullopt, path);
  test::saveArtifact(&dialog, "message_dialog");
}

TEST_F(DialogsTest, AboutShowsLineBreaksTheVersionAndTheLink) {
  // The message holds backslash-n pairs as two characters each, and the dialog turns them into
  // line breaks.
  AboutDialog dialog("Nimbrel Sync Engine\\nCopyright (C) Corvane\\n\\nTerms apply.", "Visit Corvane Networks",
                     "www.corvane.example/retail/sync.jsp", "", "4.1.0.12", services_);
  EXPECT_EQ(dialog.windowTitle(), "About");
  EXPECT_EQ(dialog.messageEdit()->toPlainText(), "Nimbrel Sync Engine\nCopyright (C) Corvane\n\nTerms apply.");
  // Three breaks give four blocks, and the third block is empty.
  EXPECT_EQ(dialog.messageEdit()->document()->blockCount(), 4);
  EXPECT_TRUE(dialog.messageEdit()->isReadOnly());
  EXPECT_EQ(dialog.versionLabel()->text(), "4.1.0.12");
  EXPECT_EQ(dialog.link()->text(), "Visit Corvane Networks");
  EXPECT_EQ(dialog.link()->url(), "www.corvane.example/retail/sync.jsp");
  EXPECT_TRUE(dialog.link()->font().underline());
  EXPECT_FALSE(dialog.logoLabel()->pixmap().isNull());
  test::saveArtifact(&dialog, "about_dialog");
}

TEST_F(DialogsTest, AboutListsEveryThirdPartyLibraryWithItsLicence) {
  AboutDialog dialog("Nimbrel Sync Engine", "", "", "", "4.1.0.12", services_);
  const QString shown = dialog.licencesEdit()->toPlainText();
  EXPECT_TRUE(dialog.licencesEdit()->isReadOnly());
  const std::pair<const char*, const char*> libraries[] = {
      {"Qt 6", "GNU Lesser General Public License version 3"},
      {"Crypto++", "Boost Software License 1.0"},
      {"OpenSSL", "Apache License 2.0"},
      {"SQLite", "public domain"},
      {"zlib", "zlib License"},
  };
  for (const auto& [name, licence] : libraries) {
    // simplified folds line breaks and runs of blanks into single blanks, so a name or licence
    // wrapped across lines still matches.
    const QString flat = shown.simplified();
    EXPECT_TRUE(flat.contains(name)) << name;
    EXPECT_TRUE(flat.contains(licence)) << name << ": " << licence;
  }
}

TEST(AboutText, TurnsBackslashNPairsIntoLineBreaks) {
  // Only a backslash followed by n is replaced. Other backslashes stay, including a final one with
  // nothing after it.
  const std::pair<QString, QString> cases[] = {
      {"a\\nb", "a\nb"},
      {"\\n\\n", "\n\n"},
      {"back\\slash", "back\\slash"},
      {"end\\", "end\\"},
      {"no breaks", "no breaks"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(expandLineBreaks(in), out) << in.toStdString();
}

TEST(AboutText, TheVersionComesFromTheProgramsVersionRecord) {
  // The version text must equal VXA_TEST_VERSION exactly.
  EXPECT_EQ(programVersionText(), VXA_TEST_VERSION);
}

}  // namespace
}  // namespace vxa
