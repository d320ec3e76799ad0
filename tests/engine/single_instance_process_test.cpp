// vxa and stopvxa as real processes meeting through the single-instance lock
// and the control socket in their runtime folder.

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "platform/control_socket.h"
#include "platform/instance_lock.h"
#include "process_fixture.h"

namespace vxa {
namespace {

using namespace std::chrono_literals;

// Plays the running engine's side of the control socket and records requests.
class RecordingEngine {
 public:
  // The handler appends each request under mutex_, so requests() can read the list while the
  // server is still taking requests.
  bool serve(const std::string& socket) {
    return server_.start(socket, [this](const std::string& r) {
      std::lock_guard<std::mutex> l(mutex_);
      requests_.push_back(r);
    });
  }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> l(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> requests_;
  // Declared last, so it is destroyed before the list and the mutex that its handler uses.
  ControlServer server_;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // run becomes XDG_RUNTIME_DIR, and lockPath and socketPath both point into it.
    for (const char* d : {"home", "config", "data", "run"}) ::mkdir((dir / d).c_str(), 0700);
  }
  std::map<std::string, std::string> env() {
    return {{"HOME", dir / "home"},
            {"XDG_CONFIG_HOME", dir / "config"},
            {"XDG_DATA_HOME", dir / "data"},
            {"XDG_RUNTIME_DIR", dir / "run"},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""}};
  }
  std::string bin(const char* name) { return std::string(VXA_BIN_DIR) + "/" + name; }
  std::string lockPath() { return dir / "run" + "/Corvane_Synchronization_Engine_Mutex.lock"; }
  std::string socketPath() { return dir / "run" + "/nimbrel-sync-engine.sock"; }

  test::TempDir dir;
};

TEST_F(SingleInstanceTest, WhileStopvxaRunsVxaEndsAtOnceAndCreatesNoSettings) {
  test::Process stopper(bin("stopvxa"), {}, env());
  ASSERT_TRUE(stopper.started());
  // Polls up to 200 times, 10 ms apart (two seconds in all), for stopvxa to take the engine lock.
  for (int i = 0; i < 200 && !InstanceLock::isHeld(lockPath()); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(InstanceLock::isHeld(lockPath()));

  // No engine serves the socket, so each form must end at once with 0, the slash-form stop
  // included.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"-sync"}, {"/stop"}}) {
    test::Process vxa(bin("vxa"), args, env(), dir / "vxa.out");
    auto code = vxa.waitExit(10s);
    ASSERT_TRUE(code.has_value()) << "vxa must end at once while the lock is held";
    EXPECT_EQ(*code, 0);
    if (!args.empty()) {  // a request nobody took is said so
      EXPECT_NE(test::readFile(dir / "vxa.out").find("no engine took the"), std::string::npos);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "config" + "/Corvane Networks"))
      << "a second instance never reads or writes settings";
  // A zero time-out still polls once, so this shows only that stopvxa had not ended by now.
  EXPECT_FALSE(stopper.waitExit(0ms).has_value()) << "stopvxa keeps holding the lock";
}

TEST_F(SingleInstanceTest, RequestsReachTheRunningEngineAndTheForwarderEnds) {
  // The test plays the running engine: it holds the lock and serves the socket.
  auto lock = InstanceLock::tryAcquireEngine(lockPath());
  ASSERT_TRUE(lock.has_value());
  RecordingEngine engine;
  ASSERT_TRUE(engine.serve(socketPath()));
  for (const char* flag : {"-sync", "/STOP", "/Sync"}) {
    test::Process vxa(bin("vxa"), {flag}, env(), dir / "vxa.out");
    auto code = vxa.waitExit(10s);
    ASSERT_TRUE(code.has_value()) << flag;
    EXPECT_EQ(*code, 0);
    // flag + 1 skips the leading dash or slash. "/STOP" gives "STOP", which strcasecmp matches to
    // "stop"; the other two flags give "sync".
    const std::string said = ::strcasecmp(flag + 1, "stop") == 0 ? "stop" : "sync";
    EXPECT_EQ(test::readFile(dir / "vxa.out"), "vxa: the running engine took the " + said + " request\n");
  }
  // Each vxa ended before the next one started, so the requests arrive in loop order and in lower
  // case, whatever case the flag had.
  EXPECT_EQ(engine.requests(), (std::vector<std::string>{"sync", "stop", "sync"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "config" + "/Corvane Networks"));
}

TEST_F(SingleInstanceTest, ForwarderWaitsBrieflyForAnEngineThatIsStillStarting) {
  auto lock = InstanceLock::tryAcquireEngine(lockPath());
  ASSERT_TRUE(lock.has_value());
  test::Process vxa(bin("vxa"), {"-sync"}, env());
  // vxa is already running while the socket is still missing, and it must keep trying until the
  // socket appears.
  std::this_thread::sleep_for(300ms);  // the engine opens its socket only now
  RecordingEngine engine;
  ASSERT_TRUE(engine.serve(socketPath()));
  auto code = vxa.waitExit(10s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(engine.requests(), std::vector<std::string>{"sync"});
}

}  // namespace
}  // namespace vxa
