#pragma once
// The per-user control socket through which "vxa -sync" and "vxa -stop" reach
// the running engine. The engine listens on a Unix domain socket in the
// user's runtime folder (mode 0600); a request is one line ("sync" or "stop")
// answered by "ok". Inside the engine each request sets an auto-reset event,
// so requests that arrive during a sync cycle collapse into one.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <sys/types.h>

#include "unique_fd.h"

namespace vxa {

// runtimeDir()/nimbrel-sync-engine.sock
std::string defaultControlSocketPath();

// Delivers one request to a listening engine. True when the engine confirmed
// it; false when nobody listens or no answer came within the time-out.
bool sendControlRequest(const std::string& request,
                        const std::string& path = defaultControlSocketPath(),
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

class ControlServer {
 public:
  using Handler = std::function<void(const std::string& request)>;

  ControlServer() = default;
  ~ControlServer() { stop(); }
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Binds the socket (replacing a stale one: only the lock holder calls this)
  // and serves requests on a thread of its own, calling handler for each.
  bool start(const std::string& path, Handler handler, std::string* err = nullptr);
  // Stops serving and removes the socket file.
  void stop();

 private:
  void serve();

  std::string path_;
  Handler handler_;
  UniqueFd listen_;
  UniqueFd wakeRead_, wakeWrite_;
  std::thread thread_;
  dev_t boundDevice_ = 0;
  ino_t boundInode_ = 0;
};

}  // namespace vxa
