/*
 * Table-driven tests of parseCommandLine: each case lists the argument words and the fields
 * expected, and a failing expectation prints those words. The tables show that flags match in any
 * case and with either "/" or "-". A flag that takes a value needs the word after it. The tables
 * also fix how unknown flags and stray words are treated.
 */
#include "engine/command_line_options.h"

#include <gtest/gtest.h>

namespace vxa {
namespace {

TEST(CommandLine, FlagsAndValuesFollowTheRememberedFlag) {
  // Unknown "/" words and bare values leave all three fields false. "/ShowLogin" turns showLogin
  // on with either "1" or "yes".
  struct Case {
    std::vector<std::string> args;
    bool sync, stop, showLogin;
  } cases[] = {
      {{}, false, false, false},
      {{"/sync"}, true, false, false},
      {{"-SYNC"}, true, false, false},
      {{"-sync"}, true, false, false},
      {{"/stop"}, false, true, false},
      {{"/Stop", "/sync"}, true, true, false},
      {{"/ShowLogin", "1"}, false, false, true},
      {{"/showlogin", "yes"}, false, false, true},
      {{"/ShowLogin"}, false, false, false},            // needs a value after it
      {{"/sync", "/ShowLogin"}, true, false, false},    // trailing: no dialog forced
      {{"/frobnicate", "x", "/unknown"}, false, false, false},
      {{"stray", "values"}, false, false, false},
      {{"/ShowLogin", "/sync", "1"}, true, false, false},  // the value belongs to sync
  };
  for (const auto& c : cases) {
    const CommandLineOptions o = parseCommandLine(c.args);
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.syncRequested, c.sync) << line;
    EXPECT_EQ(o.stopRequested, c.stop) << line;
    EXPECT_EQ(o.showLogin, c.showLogin) << line;
  }
}

// "-" always starts a flag and an unknown one is reported; "/" starts a
// flag only when it names one, so a path is a value.
TEST(CommandLine, HelpVersionUnknownFlagsAndPaths) {
  // unknown holds the first unknown "-" flag: for "-sync --frobnicate -x" it is "--frobnicate",
  // not "-x". A path standing first, with no "-root" before it, does not become root.
  struct Case {
    std::vector<std::string> args;
    bool help, version;
    std::string unknown, root;
  } cases[] = {
      {{"--help"}, true, false, "", ""},
      {{"-HELP"}, true, false, "", ""},
      {{"/help"}, true, false, "", ""},
      {{"--version"}, false, true, "", ""},
      {{"-version"}, false, true, "", ""},
      {{"-sync", "--frobnicate", "-x"}, false, false, "--frobnicate", ""},
      {{"-"}, false, false, "-", ""},
      {{"---help"}, false, false, "---help", ""},
      {{"-root", "/home/u/Nimbrel"}, false, false, "", "/home/u/Nimbrel"},
      {{"/frobnicate", "x", "/unknown"}, false, false, "", ""},
      {{"/home/u/Nimbrel", "-sync"}, false, false, "", ""},
  };
  for (const auto& c : cases) {
    const CommandLineOptions o = parseCommandLine(c.args);
    const std::string line = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.showHelp, c.help) << line;
    EXPECT_EQ(o.showVersion, c.version) << line;
    EXPECT_EQ(o.unknownFlag, c.unknown) << line;
    EXPECT_EQ(o.root, c.root) << line;
  }
}

// Value flags also match in any case ("/PASSWORD"). "/encryption" with no value following leaves
// encryption at -1.
TEST(CommandLine, ExtraFlagsAreParsedAndKept) {
  const CommandLineOptions o = parseCommandLine(
      {"-login", "bob", "/PASSWORD", "pw", "/url", "h:1", "/sitename", "s", "/root", "rel/dir", "/encryption", "1", "-ui",
       "console"});
  EXPECT_EQ(o.login, "bob");
  EXPECT_EQ(o.password, "pw");
  EXPECT_EQ(o.url, "h:1");
  EXPECT_EQ(o.siteName, "s");
  EXPECT_EQ(o.root, "rel/dir");
  EXPECT_EQ(o.encryption, 1);
  EXPECT_EQ(o.ui, "console");
  EXPECT_EQ(parseCommandLine({"/encryption"}).encryption, -1);
}

}  // namespace
}  // namespace vxa
