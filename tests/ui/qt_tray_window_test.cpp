// The tray window: its menu, the commands and the requests they make, and
// the Qt backend as the engine uses it (engine on its own thread, dialogs on
// the GUI thread).

#include "ui/qt/tray_window.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "qt_test_fixture.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/hyperlink_control.h"
#include "ui/qt/logon_dialog.h"
#include "ui/qt/message_dialog.h"
#include "ui/qt/qt_notice.h"
#include "ui/qt/qt_user_interface.h"
#include "ui/qt/settings_dialog.h"

namespace vxa {
namespace {

using test::waitUntil;

// The tray window gets the recording desktop services, and its requests are set after
// construction. Each request bumps a counter, so the commands can be checked without an engine.
class TrayWindowTest : public test::QtUiTest {
 protected:
  void SetUp() override {
    QtUiTest::SetUp();
    requests_.sync = [this] { ++syncs_; };
    requests_.stop = [this] { ++stops_; };
    window_ = std::make_unique<TrayWindow>(services_);
    window_->setRequests(requests_);
  }

  TrayRequests requests_;
  int syncs_ = 0;
  int stops_ = 0;
  std::unique_ptr<TrayWindow> window_;
};

TEST_F(TrayWindowTest, TheMenuListsTheCommandsInOrderWithSynchronizeAsDefault) {
  QStringList items;
  // Separators are listed as "-", so the expected list shows the groups of the menu as well as
  // their order.
  for (QAction* a : window_->menu()->actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, QStringList({"About...", "Documentation...", "-", "Settings...", "-", "Stop", "Synchronize", "-",
                                "Explore..."}));
  EXPECT_EQ(window_->menu()->title(), "Icon Menu");
  ASSERT_NE(window_->menu()->defaultAction(), nullptr);
  EXPECT_EQ(window_->menu()->defaultAction()->text(), "Synchronize");
  // Only the default action, Synchronize, is bold; Stop is checked as a normal item.
  EXPECT_TRUE(window_->menu()->defaultAction()->font().bold());
  EXPECT_FALSE(window_->action("Stop")->font().bold());
}

TEST_F(TrayWindowTest, SynchronizeAndADoubleClickRequestOneCycleEach) {
  window_->action("Synchronize")->trigger();
  EXPECT_EQ(syncs_, 1);
  // Only a double click asks for a cycle. A single click (Trigger) and the context click request
  // nothing.
  window_->onActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(syncs_, 2);
  window_->onActivated(QSystemTrayIcon::Trigger);
  window_->onActivated(QSystemTrayIcon::Context);
  EXPECT_EQ(syncs_, 2);
  EXPECT_EQ(stops_, 0);
}

TEST_F(TrayWindowTest, StopAsksFirstAndOnlyYesStopsTheEngine) {
  settings().writeText("Title", "Corvane Nimbrel Sync Engine");
  // The answers are used in order: the first Stop gets No and stops nothing, and the second gets
  // Yes. The question is built from the stored Title and has no question mark.
  prompts_.answers = {MessageResult::No, MessageResult::Yes};
  window_->action("Stop")->trigger();
  EXPECT_EQ(stops_, 0);
  ASSERT_EQ(prompts_.calls.size(), 1u);
  EXPECT_EQ(prompts_.calls[0].caption, "Corvane Nimbrel Sync Engine");
  EXPECT_EQ(prompts_.calls[0].text, "Are you sure you want to stop the Corvane Nimbrel Sync Engine");
  EXPECT_EQ(prompts_.calls[0].icon, MessageIcon::Question);
  EXPECT_EQ(prompts_.calls[0].buttons, MessageButtons::YesNo);
  window_->action("Stop")->trigger();
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(syncs_, 0);
}

TEST_F(TrayWindowTest, DocumentationOpensTheStoredAddressOnly) {
  window_->action("Documentation...")->trigger();
  // Without DocumentationURL nothing is opened. With it, opening happens on a thread of its own,
  // so waitForOpened runs the event loop until the link is recorded.
  EXPECT_TRUE(opened().empty());
  settings().writeText("DocumentationURL", "http://maker.example/retail/sync/");
  window_->action("Documentation...")->trigger();
  EXPECT_EQ(waitForOpened(1), std::vector<std::string>{"http://maker.example/retail/sync/"});
}

TEST_F(TrayWindowTest, ExploreStartsTheTemplateWithTheHomeDirectoryAsOneArgument) {
  settings().writeText("RootDir", "/home/u/Corvane Nimbrel");
  window_->action("Explore...")->trigger();
  // Without an Explore template the home folder goes to xdg-open. With a template, its words
  // become separate arguments and the quoted %s becomes the home path as one argument, spaces
  // included.
  settings().writeText("Explore", "filer --root \"%s\" --new");
  window_->action("Explore...")->trigger();
  ASSERT_EQ(started_.size(), 2u);
  EXPECT_EQ(started_[0], (std::vector<std::string>{"xdg-open", "/home/u/Corvane Nimbrel"}));
  EXPECT_EQ(started_[1], (std::vector<std::string>{"filer", "--root", "/home/u/Corvane Nimbrel", "--new"}));
}

// The engine's home folder may come from init.roo with no "RootDir" stored:
// Explore opens the folder in force, and never runs the opener without one.
TEST_F(TrayWindowTest, ExploreOpensTheHomeFolderInForce) {
  window_->action("Explore...")->trigger();
  // With no RootDir stored and no home folder in the requests, Explore starts nothing.
  EXPECT_TRUE(started_.empty());
  TrayRequests withHome = requests_;
  withHome.homeDir = "/home/u/From init";
  window_->setRequests(withHome);
  // The homeDir given in the requests wins over a stored RootDir, as the expected "From init" path
  // shows.
  settings().writeText("RootDir", "/home/u/Stale");
  window_->action("Explore...")->trigger();
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0], (std::vector<std::string>{"xdg-open", "/home/u/From init"}));
}

// Runs `inspect` on the dialog that the command opens, then closes it.
template <typename Dialog>
void whileOpen(TrayWindow& window, const char* command, const std::function<void(Dialog&)>& inspect) {
  bool seen = false;
  // The zero-delay timer runs inside the modal loop that trigger() starts, so the dialog is
  // already open when it fires. Rejecting the dialog ends that loop and lets trigger() return.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<Dialog*>(window.openDialog());
    ASSERT_NE(dialog, nullptr);
    seen = true;
    inspect(*dialog);
    dialog->reject();
  });
  window.action(command)->trigger();
  EXPECT_TRUE(seen);
  // Once the dialog is closed, the window no longer reports an open dialog.
  EXPECT_EQ(window.openDialog(), nullptr);
}

TEST_F(TrayWindowTest, AboutAndSettingsOpenTheirDialogsFromTheSettings) {
  settings().writeText("AboutVXAMessage", "Line one\\nLine two");
  settings().writeText("AboutVXAText", "Visit Corvane Networks");
  settings().writeText("AboutVXAURL", "www.corvane.example/retail/sync.jsp");
  whileOpen<AboutDialog>(*window_, "About...", [](AboutDialog& d) {
    EXPECT_EQ(d.link()->text(), "Visit Corvane Networks");
    EXPECT_EQ(d.link()->url(), "www.corvane.example/retail/sync.jsp");
    EXPECT_TRUE(d.isModal());
  });
  settings().writeText("RootDir", "/srv/home");
  whileOpen<SettingsDialog>(*window_, "Settings...", [](SettingsDialog& d) {
    // The Settings dialog opened from the tray shows the RootDir stored just before the command.
    EXPECT_EQ(d.homeDirectoryEdit()->text(), "/srv/home");
  });
}

class QtUserInterfaceTest : public test::QtUiTest {
 protected:
  std::unique_ptr<QtUserInterface> makeUi() {
    // The static argc and argv outlive both this call and the interface that is given them.
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QtUserInterface>(argc, argv, services_);
  }
};

TEST_F(QtUserInterfaceTest, TheEngineRunsOnItsOwnThreadAndDrivesTheTray) {
  auto ui = makeUi();
  TrayWindow& window = ui->trayWindow();
  std::atomic<int> syncs{0};
  QThread* engineThread = nullptr;
  // run executes the function on another thread and returns its result; the check after it
  // compares that thread with the calling one.
  const int result = ui->run([&] {
    engineThread = QThread::currentThread();
    TrayRequests requests;
    requests.sync = [&] { ++syncs; };
    ui->startTray(requests);
    ui->setTrayState(TrayState::Startup);
    ui->setToolTip("Initializing Sync Engine");
    ui->setTrayState(TrayState::Idle);
    ui->setToolTip("Sync Engine Idle");
    ui->showProgress(45);
    // The menu works while the engine thread waits.
    QMetaObject::invokeMethod(&window, [&] { window.action("Synchronize")->trigger(); }, Qt::QueuedConnection);
    EXPECT_TRUE(waitUntil([&] { return syncs == 1; }));
    // The question is asked from the engine thread. It reaches the scripted prompts, which have no
    // answer queued here, and the test expects No.
    const MessageResult answer =
        ui->messageBox("Caption", "Question?", MessageIcon::Question, MessageButtons::YesNo);
    EXPECT_EQ(answer, MessageResult::No);
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_NE(engineThread, QThread::currentThread());
  // Running the pending events applies the engine's queued tray updates before they are checked.
  // The tooltip joins the last tooltip text with the progress, as in "Sync Engine Idle 45%".
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.isIconShown());
  EXPECT_EQ(window.iconName(), "builtin:idle");
  EXPECT_FALSE(window.iconImage().isNull());
  EXPECT_EQ(window.toolTip(), "Sync Engine Idle 45%");
  ASSERT_EQ(prompts_.calls.size(), 1u);
  EXPECT_EQ(prompts_.calls[0].text, "Question?");
  ui->stopTray();
}

TEST_F(QtUserInterfaceTest, TheLogonDialogAnswersTheEngineThread) {
  auto ui = makeUi();
  // The user: fills in the dialog once it is up and presses Login.
  QTimer user;
  // The timer plays the user. Every 10 ms it looks for a visible modal LogonDialog, fills in the
  // password and Remember, and presses Login. Meanwhile askLogon blocks the engine thread, and the
  // login ID comes from the request.
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<LogonDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    dialog->passwordEdit()->setText("pw");
    dialog->rememberCheck()->setChecked(true);
    dialog->loginButton()->click();
  });
  user.start(10);
  std::optional<LogonResult> result;
  ui->run([&] {
    result = ui->askLogon({"carol", "Title", ""});
    return 0;
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->loginId, "carol");
  EXPECT_EQ(result->password, "pw");
  EXPECT_TRUE(result->rememberPassword);
}

TEST_F(QtUserInterfaceTest, NoticesAndErrorBoxesReachTheGuiThread) {
  auto ui = makeUi();
  std::string shownText;
  ui->run([&] {
    std::unique_ptr<Notice> notice = ui->showNotice("Update", "Downloading");
    notice->setTexts(std::nullopt, "/a/very/long/path/that/does/not/fit/in/the/notice/at/all/vxa");
    auto* qtNotice = dynamic_cast<QtNotice*>(notice.get());
    EXPECT_NE(qtNotice, nullptr);
    // The blocking queued call makes the engine thread wait until the GUI thread has read the
    // label. It is only usable because the caller is not the GUI thread.
    QMetaObject::invokeMethod(qApp, [&] {
      if (qtNotice->dialog()) shownText = qtNotice->dialog()->noticeLabel()->text().toStdString();
    }, Qt::BlockingQueuedConnection);
    // The asynchronous error box is recorded as a modeless message captioned "Error", with the
    // text unchanged.
    ui->showErrorBoxAsync("Status : Publishing FAILED\n");
    return 0;
  });
  QCoreApplication::processEvents();
  // The long path is shortened: its start is kept, "..." stands for the middle, and the last
  // component "/vxa" is kept.
  EXPECT_EQ(shownText, "/a/very/long/path/that/does/not/fit/i.../vxa");
  ASSERT_EQ(prompts_.modeless.size(), 1u);
  EXPECT_EQ(prompts_.modeless[0].caption, "Error");
  EXPECT_EQ(prompts_.modeless[0].text, "Status : Publishing FAILED\n");
}

TEST_F(QtUserInterfaceTest, AnEngineFailureReachesTheCallerOfRun) {
  auto ui = makeUi();
  // An exception from the engine function comes out of run in the calling thread.
  EXPECT_THROW(ui->run([]() -> int { throw std::runtime_error("engine broke"); }), std::runtime_error);
  // After the event loop has ended, questions get the cautious answer at once.
  prompts_.answers = {MessageResult::Yes};
  MessageResult answer = MessageResult::Yes;
  // The question comes from a new thread after the event loop has ended. It gets No at once, the
  // queued Yes is never read, and no prompt is recorded.
  std::thread late([&] { answer = ui->messageBox("c", "t", MessageIcon::Question, MessageButtons::YesNo); });
  late.join();
  EXPECT_EQ(answer, MessageResult::No);
  EXPECT_TRUE(prompts_.calls.empty());
}

TEST(QtDisplay, AvailableWhenADisplayOrAPlatformIsNamed) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    bool available;
  };
  // A display counts as available when any of DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set
  // and not empty. Empty strings count as unset.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false}, {":0", nullptr, nullptr, true}, {nullptr, "wayland-0", nullptr, true},
      {nullptr, nullptr, "offscreen", true}, {"", "", "", false},
  };
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  // The three variables are saved before the cases and restored afterwards, so later tests see the
  // environment unchanged.
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  }
  for (const Case& c : cases) {
    const char* values[] = {c.display, c.wayland, c.platform};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) ::setenv(names[i], values[i], 1);
      else ::unsetenv(names[i]);
    }
    EXPECT_EQ(qtDisplayAvailable(), c.available);
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1);
    else ::unsetenv(names[i]);
  }
}

}  // namespace
}  // namespace vxa
