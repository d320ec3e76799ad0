// Every program answers --help and --version before doing anything else, and
// refuses an option it does not know with its usage and exit status 2.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "process_fixture.h"
#include "support/test_files.h"

namespace vxa::test {
namespace {

TEST(ProgramHelp, HelpVersionAndUnknownOptions) {
  TempDir dir;
  // A private HOME and runtime folder: nothing here may reach a user's engine.
  const std::map<std::string, std::string> env{{"HOME", dir.path()},
                                               {"XDG_CONFIG_HOME", dir.file("config")},
                                               {"XDG_RUNTIME_DIR", dir.file("run")},
                                               {"XDG_STATE_HOME", dir.file("state")},
                                               {"DISPLAY", ""},
                                               {"WAYLAND_DISPLAY", ""}};
  std::filesystem::create_directories(dir.file("run"));
  std::filesystem::permissions(dir.file("run"), std::filesystem::perms::owner_all);
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> says;
  } cases[] = {
      {"vxa", {"--help"}, 0, {"usage: vxa", "-sync", "-stop", "-ui qt|console", "--version", "Example:"}},
      {"vxa", {"-help"}, 0, {"usage: vxa"}},
      {"vxa", {"--version"}, 0, {"Nimbrel Sync Engine 4.1.0"}},
      {"vxa", {"--frobnicate"}, 2, {"unknown option --frobnicate", "usage: vxa"}},
      {"vxa", {"-sync", "-x"}, 2, {"unknown option -x"}},
      {"stopvxa", {"--help"}, 0, {"usage: stopvxa", "five minutes", "Example:"}},
      {"stopvxa", {"--version"}, 0, {"stopvxa 4.1.0"}},
      {"stopvxa", {"--wait"}, 2, {"unknown option --wait", "usage: stopvxa"}},
      {"vxa-call", {"--help"}, 0, {"usage: vxa-call", "getDescendantNodes", "example:"}},
      {"vxa-call", {"--version"}, 0, {"vxa-call 4.1.0"}},
      {"vxa-call", {"--frobnicate"}, 2, {"unknown option --frobnicate", "usage: vxa-call"}},
      {"vxa-server", {"--help"}, 0, {"vxa-server serve --data DIR", "127.0.0.1:8630", "example:"}},
      {"vxa-server", {"serve", "--help"}, 0, {"vxa-server serve --data DIR"}},
      {"vxa-server", {"--version"}, 0, {"vxa-server 4.1.0"}},
      {"vxa-server", {"serve"}, 2, {"serve: --data is missing", "usage:"}},
      {"vxa-server", {"serve", "--data", dir.file("data"), "--colour", "red"}, 2, {"unknown option"}},
  };
  for (const Case& c : cases) {
    std::string line = c.program;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const std::string out = dir.file("out.txt");
    Process p(std::string(VXA_BIN_DIR) + "/" + c.program, c.args, env, out);
    ASSERT_TRUE(p.started());
    // Each answers at once: stopvxa --help takes no lock and does not wait
    // its five minutes, vxa starts no engine, vxa-server serves nothing.
    const auto code = p.waitExit(std::chrono::seconds(10));
    ASSERT_TRUE(code.has_value()) << "still running";
    EXPECT_EQ(*code, c.code);
    const std::string text = readFile(out);
    for (const std::string& said : c.says) EXPECT_NE(text.find(said), std::string::npos) << said << " in\n" << text;
  }
  // vxa ended before it made any settings or engine state.
  EXPECT_FALSE(std::filesystem::exists(dir.file("config/Corvane Networks")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("data")));
}

}  // namespace
}  // namespace vxa::test
