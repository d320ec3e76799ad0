/*
 * Tests two parts of the engine's single-instance guard. The first is the lock file: an engine
 * acquisition excludes other engines. A shared hold can sit beside an engine and keeps engines out
 * after that engine lets go. Forked processes racing for the lock end with exactly one engine. The
 * second is the control socket: requests reach a running server's handler, and callers are told
 * when nobody is listening. Stopping an older server leaves a newer server's socket on the same
 * path in place.
 */
#include "platform/instance_lock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/control_socket.h"
#include "support/test_files.h"

namespace vxa {
namespace {

TEST(InstanceLock, EngineExcludesEnginesButSharesWithHolders) {
  test::TempDir dir;
  const std::string path = dir / "engine.lock";
  EXPECT_FALSE(InstanceLock::isHeld(path));
  auto engine = InstanceLock::tryAcquireEngine(path);
  ASSERT_TRUE(engine.has_value());
  EXPECT_TRUE(InstanceLock::isHeld(path));
  // A second engine is refused while the first one holds the lock.
  EXPECT_FALSE(InstanceLock::tryAcquireEngine(path).has_value());

  // A stop utility can hold it beside the running engine, and keeps it held
  // after the engine lets go.
  auto holder = InstanceLock::holdShared(path);
  ASSERT_TRUE(holder.has_value());
  engine->release();
  EXPECT_TRUE(InstanceLock::isHeld(path));
  // The engine has let go, but the shared holder alone still blocks a new engine and keeps isHeld
  // true.
  EXPECT_FALSE(InstanceLock::tryAcquireEngine(path).has_value());
  holder->release();
  EXPECT_FALSE(InstanceLock::isHeld(path));
  // Only once no holder of either kind remains can an engine acquire again.
  EXPECT_TRUE(InstanceLock::tryAcquireEngine(path).has_value());
}

TEST(InstanceLock, ManyProcessesRacingGiveExactlyOneEngine) {
  test::TempDir dir;
  const std::string path = dir / "engine.lock";
  const std::string go = dir / "go";
  constexpr int kProcesses = 12;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      while (::access(go.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      auto lock = InstanceLock::tryAcquireEngine(path);
      // The winner keeps the lock for 300 ms, so no later child can succeed just because the first
      // one already exited.
      if (lock) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // hold it while others try
      ::_exit(lock ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Creating the go file releases every waiting child at once.
  FILE* f = std::fopen(go.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  int engines = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child counts as an engine only if it exited normally with status 0; a refused or crashed
    // child does not.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++engines;
  }
  EXPECT_EQ(engines, 1);
}

TEST(ControlSocket, RequestsReachTheServerAndNobodyListeningIsReported) {
  test::TempDir dir;
  const std::string sock = dir / "ctl.sock";
  // Before any server starts, sending a request reports failure.
  EXPECT_FALSE(sendControlRequest("sync", sock));
  std::vector<std::string> got;
  std::mutex m;
  {
    ControlServer server;
    ASSERT_TRUE(server.start(sock, [&](const std::string& r) {
      std::lock_guard<std::mutex> l(m);
      got.push_back(r);
    }));
    EXPECT_TRUE(sendControlRequest("sync", sock));
    EXPECT_TRUE(sendControlRequest("stop", sock));
    // An unknown request is neither confirmed nor handed to the handler, as the final contents of
    // got show.
    EXPECT_FALSE(sendControlRequest("format-disk", sock)) << "unknown requests are not confirmed";
  }
  // The server is destroyed at the end of the block above, so the handler has finished before got
  // is compared.
  EXPECT_EQ(got, (std::vector<std::string>{"sync", "stop"}));
  EXPECT_FALSE(sendControlRequest("sync", sock)) << "the socket is gone once the server stopped";
}

}  // namespace
}  // namespace vxa

namespace vxa {
namespace {

TEST(ControlSocket, StoppingAnOldServerLeavesANewServersSocketAlone) {
  test::TempDir dir;
  const std::string sock = dir / "ctl.sock";
  std::vector<std::string> got;
  std::mutex m;
  auto record = [&](const std::string& r) {
    std::lock_guard<std::mutex> l(m);
    got.push_back(r);
  };
  ControlServer oldServer, newServer;
  ASSERT_TRUE(oldServer.start(sock, [](const std::string&) {}));
  ASSERT_TRUE(newServer.start(sock, record));  // replaces the socket file
  // Stopping the old server must not unlink the socket file that now belongs to the new server.
  oldServer.stop();
  EXPECT_TRUE(sendControlRequest("sync", sock)) << "the new engine's socket must survive";
  // The handler pushes under the same mutex, so got is read under it too.
  std::lock_guard<std::mutex> l(m);
  EXPECT_EQ(got, std::vector<std::string>{"sync"});
}

}  // namespace
}  // namespace vxa
