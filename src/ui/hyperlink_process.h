#pragma once
// Starting the programs that open links and folders. The program is looked
// up in PATH and started with posix_spawn in a process group of its own,
// with the default signal dispositions and an empty signal mask (the engine
// blocks some signals in every thread; a browser must not inherit that).
// Nothing is left behind as a zombie: a child that is not waited for is
// reaped by a small background thread when it ends.

#include <chrono>
#include <string>
#include <vector>

namespace vxa {

struct ProcessStart {
  bool started = false;
  int error = 0;  // errno of a failed start
};

// Starts the program without waiting for it.
ProcessStart startDetachedProcess(const std::vector<std::string>& argv);

struct ProcessRun {
  bool started = false;
  int error = 0;        // errno of a failed start
  bool exited = false;  // ended within the wait
  int exitCode = -1;    // exit status, or -1 when ended by a signal
};

// Starts the program and waits up to `wait` for it to end. A program still
// running after that is left running.
ProcessRun runProcessFor(const std::vector<std::string>& argv, std::chrono::milliseconds wait);

}  // namespace vxa
