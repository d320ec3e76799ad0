// The engine's main loop on its own: start, requests, stop, and what it does
// when the server cannot be reached.
#include "engine_fixture.h"

namespace vxa::test {
namespace {

std::vector<std::string> loggedReasons(const std::string& logFile) {
  return loggedValues(logFile, "Reason");
}

TEST_F(EngineTest, WithoutServerTheEngineStartsCyclesAndStopsByTheTray) {
  if (!runsHere(false)) return;
  writeSettings();
  ASSERT_FALSE(exists(home()));
  startEngine(engineSettings());

  // A missing home folder is made and customised; the first pass is to retrieve everything.
  EXPECT_TRUE(exists(home() + "/.directory"));
  bool force = false;
  EXPECT_TRUE(SettingsStore().readFlag("ForceRetrieve", force) && force);
  // Both logins failed; the failure was shown once, with the service's
  // help link (a server that stays away is not shown again every cycle).
  const auto dialogs = ui_.texts("errorDialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].rfind("Synchronization server not available - ", 0), 0u) << dialogs[0];
  EXPECT_NE(dialogs[0].find("|http://status.example/|What's wrong?"), std::string::npos);

  // The tray's "Synchronize" runs one cycle; the send step cannot log in.
  const TrayRequests tray = ui_.trayRequests();
  ASSERT_TRUE(tray.sync && tray.stop && tray.sessionEnd);
  tray.sync();
  ASSERT_TRUE(waitFor([&] { return serverPasses() == 1; }));
  ASSERT_TRUE(waitFor([&] { return countLogged("Processing file events") == 1; }));
  // The request to retrieve everything waits for a pass that runs through.
  EXPECT_TRUE(SettingsStore().readFlag("ForceRetrieve", force) && force);

  tray.stop();
  joinEngine();
  EXPECT_EQ(main_.exitCode(), 0);
  EXPECT_EQ(completedCycles(), 0u);
  EXPECT_EQ(ui_.count("errorDialog"), 1u);
  EXPECT_EQ(loggedReasons(logFile()), std::vector<std::string>{"Engine stopped by user"});
  const auto statuses = loggedStatuses(logFile());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "Nimbrel Sync Engine shutting down");
  EXPECT_EQ(ui_.count("stopTray"), 1u);
  // States: start-up, idle after start, server pass, idle again.
  const auto states = ui_.texts("state");
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[0], "Startup");
  EXPECT_EQ(states[1], "Idle");
  EXPECT_EQ(states.back(), "Idle");
}

TEST_F(EngineTest, SessionEndStopsWithItsOwnReason) {
  if (!runsHere(false)) return;
  writeSettings();
  startEngine(engineSettings());
  engineRequests().sessionEnd.set();
  joinEngine();
  EXPECT_EQ(loggedReasons(logFile()), std::vector<std::string>{"Windows shutting down"});
  EXPECT_EQ(serverPasses(), 0u);  // the engine never syncs on its own at start
}

}  // namespace
}  // namespace vxa::test
