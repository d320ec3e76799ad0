#pragma once
// A vxa-server started for one test: "serve" on a free loopback port with a
// data folder of its own, stopped (and reaped) when the object goes away.
// Its output goes to a file in the data folder's parent, so that the test
// never has to keep a pipe drained.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"

extern char** environ;

namespace vxa::testing {

inline std::string serverProgram() { return std::string(VXA_BIN_DIR) + "/vxa-server"; }

// Starts a program with its standard output and error going to outputFile
// (opened with openFlags); its process id, or -1.
inline pid_t spawnWithOutput(std::vector<std::string> args, const std::string& outputFile,
                             int openFlags) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, outputFile.c_str(), O_WRONLY | O_CREAT | openFlags, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  return rc == 0 ? pid : -1;
}

// Runs a program to its end with its output in outputFile; its exit code, or
// -1 when it could not be started.
inline int runProgram(const std::vector<std::string>& args, const std::string& outputFile) {
  pid_t pid = spawnWithOutput(args, outputFile, O_APPEND);
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { stop(); }

  // Starts "vxa-server serve" and waits (bounded) for its "listening on"
  // line. False with err when it did not come.
  bool start(const std::string& dataDir, const std::string& outputFile, std::string& err) {
    pid_ = spawnWithOutput(
        {serverProgram(), "serve", "--data", dataDir, "--listen", "127.0.0.1:0"}, outputFile, O_TRUNC);
    if (pid_ < 0) {
      err = "cannot start " + serverProgram();
      return false;
    }
    const std::regex listening("listening on ([0-9.]+:[0-9]+)");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string output;
      readWholeFile(outputFile, output);
      std::smatch match;
      if (std::regex_search(output, match, listening)) {
        address_ = match[1];
        return true;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        err = "vxa-server ended: " + output;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    err = "vxa-server did not say where it listens";
    return false;
  }

  const std::string& address() const { return address_; }
  bool running() const { return pid_ > 0; }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace vxa::testing
