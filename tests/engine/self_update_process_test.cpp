// The whole self-update path with real programs: a newer build of vxa is
// published (and signed) in the update account of a real vxa-server; a vxa
// of the current version installs it at start, keeps a backup, restarts as
// the new program, and the restarted program keeps the user's personal
// settings. An update signed with a key vxa does not trust is not installed:
// the old program says why and becomes the engine itself.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "settings/password_codec.h"
#include "settings/settings_store.h"
#include "update/built_in_update_key.h"
#include "platform/control_socket.h"
#include "platform/instance_lock.h"
#include "process_fixture.h"

namespace vxa {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"home", "config", "config/Corvane Networks", "data", "run", "tmp", "install", "update",
                          "server"})
      ::mkdir((dir / d).c_str(), 0700);
    fs::copy_file(bin("vxa"), dir / "install/vxa");
    fs::copy_file(bin("vxa_newer_build"), dir / "update/vxa");
    std::ofstream(dir / "update/readme.txt") << "new components\n";
    // vxa checks updates with the key built in; these tests sign with the test key.
    if (builtInUpdatePublicKey() + "\n" != readFile(kTestKeyPrefix + std::string(".pub"))) {
      GTEST_SKIP() << "this build trusts another update key than the test key";
    }
  }
  static constexpr const char* kTestKeyPrefix = VXA_TEST_UPDATE_KEY_PREFIX;
  static std::string bin(const char* name) { return std::string(VXA_BIN_DIR) + "/" + name; }
  std::map<std::string, std::string> env() {
    return {{"HOME", dir / "home"},          {"XDG_CONFIG_HOME", dir / "config"},
            {"XDG_DATA_HOME", dir / "data"}, {"XDG_RUNTIME_DIR", dir / "run"},
            {"TMPDIR", dir / "tmp"},         {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},         {"QT_QPA_PLATFORM", ""},
            {"VXA_CONSOLE_ANSWER", "no"}};
  }
  int runServerCommand(const std::vector<std::string>& args) {
    test::Process p(bin("vxa-server"), args, {});
    return p.waitExit(60s).value_or(-1);
  }
  std::string versionOf(const std::string& program) {
    test::Process p(program, {"-version"}, env(), dir / "version.out");
    p.waitExit(20s);
    return readFile(dir / "version.out");
  }
  bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return condition();
  }

  // A vxa-server serving the data folder "server"; its address.
  std::string serve(std::unique_ptr<test::Process>& server) {
    server = std::make_unique<test::Process>(
        bin("vxa-server"), std::vector<std::string>{"serve", "--data", dir / "server", "--listen", "127.0.0.1:0"},
        std::map<std::string, std::string>{}, dir / "server.out");
    std::smatch m;
    std::string address;
    waitFor(
        [&] {
          const std::string out = readFile(dir / "server.out");
          if (!std::regex_search(out, m, std::regex("listening on ([0-9.]+:[0-9]+)"))) return false;
          address = m[1];
          return true;
        },
        20s);
    return address;
  }
  // The user's settings: personal values that an update must keep.
  void writeSettings(const std::string& address) {
    SettingsStore s(dir / "config/Corvane Networks/Nimbrel Sync Engine.conf");
    s.writeText("LoginID", "alice");
    s.writeText("Password", *encodePassword("pw"));
    s.writeText("URL", address);
    s.writeText("RootDir", dir / "home/Nimbrel");
    s.writeText("DocumentationURL", "x");
    s.writeNumber("Synchronize", 0);
    s.writeFlag("CreateLogFile", true);
    s.writeText("LogFile", dir / "log/activity.wlg");
  }

  test::TempDir dir;
};

TEST_F(SelfUpdateTest, ANewerBuildIsInstalledWithBackupAndTheRestartKeepsPersonalValues) {
  ASSERT_EQ(runServerCommand({"account-add", "--data", dir / "server", "alice", "pw"}), 0);
  ASSERT_EQ(runServerCommand({"update-publish", "--data", dir / "server", "--key",
                              kTestKeyPrefix + std::string(".key"), dir / "update", "4.1.0.13"}),
            0);
  std::unique_ptr<test::Process> server;
  const std::string address = serve(server);
  ASSERT_FALSE(address.empty()) << readFile(dir / "server.out");
  writeSettings(address);
  ASSERT_NE(versionOf(dir / "install/vxa").find("4.1.0.12"), std::string::npos);

  test::Process old(dir / "install/vxa", {"-ui", "console"}, env(), dir / "old.out");
  auto code = old.waitExit(120s);
  ASSERT_TRUE(code.has_value()) << "the old program ends after starting the new one\n" << readFile(dir / "old.out");
  EXPECT_EQ(*code, 0);

  // The restarted program runs as the engine.
  const std::string lock = dir / "run/Corvane_Synchronization_Engine_Mutex.lock";
  ASSERT_TRUE(waitFor([&] { return InstanceLock::isHeld(lock) && fs::exists(dir / "run/nimbrel-sync-engine.sock"); },
                      60s))
      << readFile(dir / "old.out");

  EXPECT_NE(versionOf(dir / "install/vxa").find("4.1.0.13"), std::string::npos);
  EXPECT_EQ(readFile(dir / "install/readme.txt"), "new components\n");
  EXPECT_NE(versionOf(dir / "install_41012/vxa").find("4.1.0.12"), std::string::npos)
      << "the backup folder, named after the previous version, holds the previous program";
  // The old program was kept as "vxa.old" until the restarted program's own
  // update check, which removes the file the previous update left.
  EXPECT_TRUE(waitFor([&] { return !fs::exists(dir / "install/vxa.old"); }, 30s));

  // The restarted engine has seen "EngineUpdated": shared defaults refreshed,
  // personal values kept, the one-shot request gone.
  SettingsStore s(dir / "config/Corvane Networks/Nimbrel Sync Engine.conf");
  ASSERT_TRUE(waitFor([&] { return !s.exists("EngineUpdated") && s.exists("AboutVXAMessage"); }, 30s));
  uint32_t sync = 99;
  std::string login;
  EXPECT_TRUE(s.readNumber("Synchronize", sync));
  EXPECT_EQ(sync, 0u);
  EXPECT_TRUE(s.readText("LoginID", login));
  EXPECT_EQ(login, "alice");
  EXPECT_FALSE(s.exists("ForceUpdate"));

  EXPECT_TRUE(sendControlRequest("stop", dir / "run/nimbrel-sync-engine.sock"));
  EXPECT_TRUE(waitFor([&] { return !InstanceLock::isHeld(lock); }, 30s));
}

TEST_F(SelfUpdateTest, AnUpdateSignedWithAnotherKeyIsNotInstalledAndTheOldProgramRuns) {
  ASSERT_EQ(runServerCommand({"account-add", "--data", dir / "server", "alice", "pw"}), 0);
  ASSERT_EQ(runServerCommand({"update-key", "--out", dir / "other"}), 0);
  ASSERT_EQ(runServerCommand({"update-publish", "--data", dir / "server", "--key", dir / "other.key",
                              dir / "update", "4.1.0.13"}),
            0);
  std::unique_ptr<test::Process> server;
  const std::string address = serve(server);
  ASSERT_FALSE(address.empty()) << readFile(dir / "server.out");
  writeSettings(address);

  test::Process old(dir / "install/vxa", {"-ui", "console"}, env(), dir / "old.out");
  // The old program says why it installs nothing ...
  const std::string refusal =
      "Status*Updating Nimbrel Sync Engine Components FAILED|Reason*the update signature does not "
      "verify with this program's update key";
  ASSERT_TRUE(waitFor([&] { return readFile(dir / "old.out").find(refusal) != std::string::npos; }, 60s))
      << readFile(dir / "old.out");
  // ... and goes on to become the engine.
  const std::string lock = dir / "run/Corvane_Synchronization_Engine_Mutex.lock";
  ASSERT_TRUE(waitFor([&] { return InstanceLock::isHeld(lock) && fs::exists(dir / "run/nimbrel-sync-engine.sock"); },
                      60s))
      << readFile(dir / "old.out");
  EXPECT_FALSE(old.waitExit(100ms).has_value()) << readFile(dir / "old.out");

  EXPECT_NE(versionOf(dir / "install/vxa").find("4.1.0.12"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "install/readme.txt"));
  EXPECT_FALSE(fs::exists(dir / "install/vxa.old"));
  SettingsStore s(dir / "config/Corvane Networks/Nimbrel Sync Engine.conf");
  EXPECT_FALSE(s.exists("EngineUpdated"));

  EXPECT_TRUE(sendControlRequest("stop", dir / "run/nimbrel-sync-engine.sock"));
  EXPECT_TRUE(old.waitExit(30s).has_value());
}

}  // namespace
}  // namespace vxa

