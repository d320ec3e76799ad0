// Whole vxa processes: exactly one engine, requests reaching it, stopping it.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "settings/password_codec.h"
#include "platform/control_socket.h"
#include "platform/instance_lock.h"
#include "process_fixture.h"

namespace vxa {
namespace {

using namespace std::chrono_literals;

class EngineProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The config subfolder must exist before SetUp writes the config file into it; mkdir errors
    // are ignored.
    for (const char* d : {"home", "config", "config/Corvane Networks", "data", "run", "install"})
      ::mkdir((dir / d).c_str(), 0700);
    // Credentials and a home folder are stored, so no dialog is needed; the
    // server is unreachable, so the engine idles after its failed login.
    std::ofstream(dir / "config/Corvane Networks/Nimbrel Sync Engine.conf")
        << "LoginID = \"alice\"\nPassword = \"" << *encodePassword("pw") << "\"\n"
        << "URL = \"127.0.0.1:1\"\nRootDir = \"" << dir / "home/Nimbrel" << "\"\n"
        << "DocumentationURL = \"x\"\nSynchronize = dword:0\n"
        << "CreateLogFile = dword:1\nLogFile = \"" << dir / "log/activity.wlg" << "\"\n"
        << "InstallDir = \"" << dir / "install" << "\"\n";
  }
  // HOME and the XDG directories all point inside the test folder, so each process reads this
  // test's config and puts its lock and socket there. DISPLAY and WAYLAND_DISPLAY are blanked.
  std::map<std::string, std::string> env() {
    return {{"HOME", dir / "home"},          {"XDG_CONFIG_HOME", dir / "config"},
            {"XDG_STATE_HOME", dir / "state"},
            {"XDG_DATA_HOME", dir / "data"}, {"XDG_RUNTIME_DIR", dir / "run"},
            {"DISPLAY", ""},                 {"WAYLAND_DISPLAY", ""},
            {"VXA_CONSOLE_ANSWER", "no"}};
  }
  // VXA_BIN_DIR comes from the build and names the folder holding the vxa program under test.
  std::string vxa() { return std::string(VXA_BIN_DIR) + "/vxa"; }
  std::string socketPath() { return dir / "run/nimbrel-sync-engine.sock"; }
  std::string activityLog() {
    std::ifstream in(dir / "log/activity.wlg");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Polls every 20 ms, at most 500 times (about 10 s), until the instance lock is held and the
  // control socket file exists.
  bool waitForEngine() {
    for (int i = 0; i < 500; ++i) {
      if (InstanceLock::isHeld(dir / "run/Corvane_Synchronization_Engine_Mutex.lock") &&
          ::access(socketPath().c_str(), F_OK) == 0)
        return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  test::TempDir dir;
};

TEST_F(EngineProcessTest, TwoStartedTogetherGiveExactlyOneEngineWhichStopsOnRequest) {
  test::Process a(vxa(), {"-ui", "console"}, env(), dir / "a.log");
  test::Process b(vxa(), {"-ui", "console"}, env(), dir / "b.log");
  ASSERT_TRUE(a.started() && b.started());
  ASSERT_TRUE(waitForEngine());
  // One of them ends at once; the other keeps running as the engine.
  std::optional<int> aCode, bCode;
  // Polls every 20 ms for up to about 5 s and stops as soon as either process has ended.
  for (int i = 0; i < 250 && !aCode && !bCode; ++i) {
    aCode = a.waitExit(0ms);
    bCode = b.waitExit(0ms);
    std::this_thread::sleep_for(20ms);
  }
  // Fails if neither process ended or both ended in the same round.
  ASSERT_NE(aCode.has_value(), bCode.has_value()) << "exactly one engine must remain";
  // The process that found an engine already running exits with status 0.
  EXPECT_EQ(aCode ? *aCode : *bCode, 0);
  test::Process& engine = aCode ? b : a;
  // After 300 ms the remaining process must still be running, as the engine.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(engine.waitExit(0ms).has_value());

  // The stop request comes from a third vxa process, which must end with 0 within 10 s and print
  // the exact message.
  test::Process stopper(vxa(), {"-stop"}, env(), dir / "stopper.log");
  ASSERT_EQ(stopper.waitExit(10s), std::optional<int>(0));
  EXPECT_EQ(test::readFile(dir / "stopper.log"), "vxa: the running engine took the stop request\n");
  auto code = engine.waitExit(30s);
  ASSERT_TRUE(code.has_value()) << "the engine stops on a stop request";
  EXPECT_EQ(*code, 0);
  // Once the engine has exited, its instance lock must be free.
  EXPECT_FALSE(InstanceLock::isHeld(dir / "run/Corvane_Synchronization_Engine_Mutex.lock"));
  EXPECT_NE(activityLog().find("<Reason>Engine stopped by user</Reason>"), std::string::npos) << activityLog();
}

// With no engine running, vxa -sync becomes the engine and says so.
TEST_F(EngineProcessTest, ARequestWithNoEngineRunningStartsOne) {
  test::Process engine(vxa(), {"-sync", "-ui", "console"}, env(), dir / "engine.log");
  ASSERT_TRUE(waitForEngine());
  EXPECT_NE(test::readFile(dir / "engine.log").find("vxa: no engine was running; this one starts and takes the sync request"),
            std::string::npos)
      << test::readFile(dir / "engine.log");
  test::Process stopper(vxa(), {"-stop"}, env());
  ASSERT_EQ(stopper.waitExit(10s), std::optional<int>(0));
  EXPECT_EQ(engine.waitExit(30s), std::optional<int>(0));
}

TEST_F(EngineProcessTest, SignalsStopTheEngineWithTheirReasons) {
  struct Case {
    int signal;
    const char* reason;
  } cases[] = {{SIGTERM, "Windows shutting down"},  // the desktop session ends
               {SIGHUP, "Windows shutting down"},
               {SIGINT, "Engine stopped by user"}};  // Ctrl-C on the terminal
  for (const auto& c : cases) {
    // Removing the log keeps a reason written in an earlier round from matching.
    std::filesystem::remove(dir / "log/activity.wlg");
    test::Process engine(vxa(), {"-ui", "console"}, env(), dir / "engine.log");
    ASSERT_TRUE(waitForEngine()) << c.signal;
    engine.signal(c.signal);
    auto code = engine.waitExit(30s);
    ASSERT_TRUE(code.has_value()) << c.signal;
    EXPECT_EQ(*code, 0) << c.signal;
    EXPECT_NE(activityLog().find(std::string("<Reason>") + c.reason + "</Reason>"), std::string::npos)
        << c.signal << "\n" << activityLog();
    // The next round starts only after the lock is free, so its engine can take it.
    ASSERT_TRUE(test::waitFor([&] { return !InstanceLock::isHeld(dir / "run/Corvane_Synchronization_Engine_Mutex.lock"); }));
  }
}

#if defined(VXA_HAVE_QT)
// Runs the desktop engine on Qt's offscreen platform, which needs no display.
TEST_F(EngineProcessTest, SigtermEndsTheDesktopEngineEvenWhileADialogWaitsForTheUser) {
  // The server cannot be reached, so the desktop engine shows its modal error
  // dialog at start and waits for the user, who never comes.
  auto desktop = env();
  desktop["QT_QPA_PLATFORM"] = "offscreen";
  test::Process engine(vxa(), {}, desktop, dir / "engine.log");
  ASSERT_TRUE(waitForEngine());
  // "FAILED" in the activity log shows that the engine has reached its failed login.
  ASSERT_TRUE(test::waitFor([&] { return activityLog().find("FAILED") != std::string::npos; }));
  std::this_thread::sleep_for(300ms);
  engine.signal(SIGTERM);
  auto code = engine.waitExit(30s);
  ASSERT_TRUE(code.has_value()) << "the session end must not wait for the dialog";
  EXPECT_EQ(*code, 0);
  EXPECT_NE(activityLog().find("<Reason>Windows shutting down</Reason>"), std::string::npos) << activityLog();
}
#endif

}  // namespace
}  // namespace vxa
