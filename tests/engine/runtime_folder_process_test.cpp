// vxa and its runtime folder, which holds the single-instance lock and the
// control socket: a fallback folder another user could have made, or one
// that cannot be used, ends vxa with a message and a non-zero exit status
// instead of an engine that runs without a lock, or a silent end.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "settings/password_codec.h"
#include "platform/instance_lock.h"
#include "process_fixture.h"
#include "support/test_files.h"

namespace vxa {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Members are public: the case tables arrange them from lambdas.
class RuntimeFolderTest : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* d : {"home", "config", "config/Corvane Networks", "data", "state", "tmp", "install"})
      ::mkdir((dir / d).c_str(), 0700);
    // Everything an engine needs to run without asking: it idles after its
    // failed login (nobody listens on the server port).
    std::ofstream(dir / "config/Corvane Networks/Nimbrel Sync Engine.conf")
        << "LoginID = \"alice\"\nPassword = \"" << *encodePassword("pw") << "\"\n"
        << "URL = \"127.0.0.1:1\"\nRootDir = \"" << dir / "home/Nimbrel" << "\"\n"
        << "DocumentationURL = \"x\"\nSynchronize = dword:0\n"
        << "InstallDir = \"" << dir / "install" << "\"\n";
  }
  // No XDG_RUNTIME_DIR: the fallback folder is nimbrel-<uid> in TMPDIR.
  std::map<std::string, std::string> env(const std::string& runtimeDir = "") {
    return {{"HOME", dir / "home"},         {"XDG_CONFIG_HOME", dir / "config"},
            {"XDG_DATA_HOME", dir / "data"}, {"XDG_STATE_HOME", dir / "state"},
            {"XDG_RUNTIME_DIR", runtimeDir}, {"TMPDIR", dir / "tmp"},
            {"DISPLAY", ""},                 {"WAYLAND_DISPLAY", ""},
            {"VXA_CONSOLE_ANSWER", "no"}};
  }
  std::string fallback() { return dir / ("tmp/nimbrel-" + std::to_string(::getuid())); }
  std::string vxa() { return std::string(VXA_BIN_DIR) + "/vxa"; }

  // Runs vxa; its exit code (nothing when it did not end) and its output.
  std::optional<int> run(const std::vector<std::string>& args, const std::map<std::string, std::string>& e,
                         std::string* output) {
    test::Process p(vxa(), args, e, dir / "out.log");
    std::optional<int> code = p.waitExit(20s);
    *output = test::readFile(dir / "out.log");
    return code;
  }

  test::TempDir dir;
};

TEST_F(RuntimeFolderTest, AFallbackFolderOthersMayHaveMadeIsRefused) {
  struct Case {
    const char* name;
    std::function<bool(RuntimeFolderTest&)> arrange;  // false: cannot be arranged here
    const char* says;
  };
  const Case cases[] = {
      {"owned by another user",
       [](RuntimeFolderTest& t) {
         return ::mkdir(t.fallback().c_str(), 0700) == 0 && ::chown(t.fallback().c_str(), kNobody, kNobody) == 0;
       },
       "belongs to another user (uid 65534)"},
      {"mode 0755",
       [](RuntimeFolderTest& t) {
         return ::mkdir(t.fallback().c_str(), 0700) == 0 && ::chmod(t.fallback().c_str(), 0755) == 0;
       },
       "has mode 0755; it must be 0700"},
      {"a symbolic link to a private folder",
       [](RuntimeFolderTest& t) {
         return ::mkdir((t.dir / "elsewhere").c_str(), 0700) == 0 &&
                ::symlink((t.dir / "elsewhere").c_str(), t.fallback().c_str()) == 0;
       },
       "is a symbolic link"},
      {"a file", [](RuntimeFolderTest& t) { return test::writeFile(t.fallback(), "x"); }, "is not a folder"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-ui", "console"}, {"-sync"}}) {
      SCOPED_TRACE(std::string(c.name) + " / " + args[0]);
      fs::remove_all(fallback());
      fs::remove_all(dir / "elsewhere");
      if (!c.arrange(*this)) {
        std::printf("note: \"%s\" cannot be arranged by this user; case left out\n", c.name);
        continue;
      }
      std::string output;
      std::optional<int> code = run(args, env(), &output);
      ASSERT_TRUE(code.has_value()) << "vxa must end instead of running as the engine";
      EXPECT_EQ(*code, 1);
      EXPECT_NE(output.find("vxa: The runtime folder " + fallback() + " "), std::string::npos) << output;
      EXPECT_NE(output.find(c.says), std::string::npos) << output;
      EXPECT_NE(output.find("XDG_RUNTIME_DIR"), std::string::npos) << "the remedy is named: " << output;
      // Nothing was made in the folder that is not the user's own.
      std::error_code ec;
      if (fs::is_directory(fs::symlink_status(fallback(), ec))) {
        EXPECT_TRUE(fs::is_empty(fallback(), ec)) << c.name;
      }
      EXPECT_TRUE(fs::is_empty(dir / "elsewhere", ec) || !fs::exists(dir / "elsewhere")) << c.name;
    }
  }
}

TEST_F(RuntimeFolderTest, ARuntimeFolderThatCannotBeUsedIsRefused) {
  struct Case {
    const char* name;
    std::function<std::string(RuntimeFolderTest&)> runtimeDir;  // XDG_RUNTIME_DIR
    const char* says;
  };
  const Case cases[] = {
      {"XDG_RUNTIME_DIR missing", [](RuntimeFolderTest& t) { return t.dir / "no-such-folder"; },
       "cannot be used: No such file or directory"},
      {"XDG_RUNTIME_DIR a file",
       [](RuntimeFolderTest& t) {
         test::writeFile(t.dir / "a-file", "x");
         return t.dir / "a-file";
       },
       "is not a folder"},
      {"XDG_RUNTIME_DIR not writable",
       [](RuntimeFolderTest& t) -> std::string {
         if (::geteuid() == 0) return {};  // root writes everywhere
         ::mkdir((t.dir / "read-only").c_str(), 0500);
         return t.dir / "read-only";
       },
       "cannot be written to"},
      {"the lock file cannot be made",
       [](RuntimeFolderTest& t) {
         ::mkdir((t.dir / "run").c_str(), 0700);
         ::mkdir((t.dir / "run/Corvane_Synchronization_Engine_Mutex.lock").c_str(), 0700);
         return t.dir / "run";
       },
       "cannot be opened: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string runtimeDir = c.runtimeDir(*this);
    if (runtimeDir.empty()) continue;
    std::string output;
    std::optional<int> code = run({"-ui", "console"}, env(runtimeDir), &output);
    ASSERT_TRUE(code.has_value()) << "vxa must end instead of running as the engine";
    EXPECT_EQ(*code, 1);
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
}

TEST_F(RuntimeFolderTest, AMissingFallbackFolderIsMadePrivateAndTheEngineRunsThere) {
  ::umask(0);  // vxa inherits it: the folder must still come out 0700
  test::Process engine(vxa(), {"-ui", "console"}, env(), dir / "engine.log");
  ::umask(022);
  const std::string lock = fallback() + "/Corvane_Synchronization_Engine_Mutex.lock";
  ASSERT_TRUE(test::waitFor([&] {
    return InstanceLock::isHeld(lock) && fs::exists(fallback() + "/nimbrel-sync-engine.sock");
  })) << test::readFile(dir / "engine.log");
  struct stat st {};
  ASSERT_EQ(::lstat(fallback().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());

  std::string output;
  EXPECT_EQ(run({"-stop"}, env(), &output), std::optional<int>(0)) << output;
  EXPECT_EQ(engine.waitExit(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace vxa
