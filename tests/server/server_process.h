#pragma once
// Runs the vxa-server program for the tests: administrative commands with
// their output, and "serve" as a child process on a free loopback port.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vxa::test {

struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs vxa-server with args and waits for it (at most 60 s).
CommandResult runServerCommand(const std::vector<std::string>& args);

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts "serve --data dataDir --listen 127.0.0.1:0 extra..." and waits
  // (bounded) for its "listening on" line. False when it does not come.
  bool start(const std::string& dataDir, const std::vector<std::string>& extra = {});
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& firstLine() const { return firstLine_; }
  // SIGKILL, as a crash; waits for the process to end.
  void kill9();
  // SIGTERM; the exit code (-1 when it had to be killed).
  int stop();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int stdoutFd_ = -1;
  std::string firstLine_;
};

}  // namespace vxa::test
