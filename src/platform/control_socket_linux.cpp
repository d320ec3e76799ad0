/*
 * Carries control requests over a Unix stream socket. sendControlRequest connects, writes one line
 * and waits for "ok". ControlServer::start binds and listens with owner-only permissions, then
 * runs serve on its own thread, which accepts one client at a time, reads its line with readLine,
 * and passes "sync" or "stop" to the handler before replying. stop wakes that thread through a
 * pipe, joins it, and removes the socket file only while its device and inode still match what
 * start bound.
 */
#include "control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "paths.h"

namespace vxa {
namespace {

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL, so it must be shorter than sun_path, not merely
  // equal to its size.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads one line (without its end) within the time-out.
bool readLine(int fd, std::string& line, std::chrono::milliseconds timeout) {
  line.clear();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The 64-character cap ends a client that never sends a newline; reaching it counts as failure.
  while (line.size() < 64) {
    // The remaining time is recomputed on every pass, so byte-by-byte reads never wait longer in
    // total than the time-out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

}  // namespace

std::string defaultControlSocketPath() { return joinPath(runtimeDir(), "nimbrel-sync-engine.sock"); }

bool sendControlRequest(const std::string& request, const std::string& path,
                        std::chrono::milliseconds timeout) {
  sockaddr_un addr;
  if (!fillAddress(path, addr)) return false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  std::string line = request + "\n";
  // MSG_NOSIGNAL turns a peer that already closed into an EPIPE failure instead of a SIGPIPE that
  // would end the process.
  if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return false;
  std::string reply;
  return readLine(fd.get(), reply, timeout) && reply == "ok";
}

bool ControlServer::start(const std::string& path, Handler handler, std::string* err) {
  // Stopping first keeps a second start from leaving the earlier thread and socket behind.
  stop();
  auto fail = [&](const char* what) {
    if (err) *err = std::string(what) + " " + path + ": " + std::strerror(errno);
    listen_.reset();
    return false;
  };
  sockaddr_un addr;
  if (!fillAddress(path, addr)) {
    errno = ENAMETOOLONG;
    return fail("cannot use");
  }
  listen_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listen_) return fail("cannot create socket for");
  ::unlink(path.c_str());  // a stale socket of an engine that died
  // The restrictive umask keeps the socket file closed to others from the moment bind creates it.
  mode_t old = ::umask(0077);
  int rc = ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (rc != 0) return fail("cannot bind");
  ::chmod(path.c_str(), 0600);
  struct stat st;
  // The recorded device and inode let stop recognise a socket file that a later engine has put at
  // the same path.
  if (::stat(path.c_str(), &st) == 0) {
    boundDevice_ = st.st_dev;
    boundInode_ = st.st_ino;
  }
  if (::listen(listen_.get(), 16) != 0) return fail("cannot listen on");
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return fail("cannot create wake pipe for");
  wakeRead_.reset(pipeFds[0]);
  wakeWrite_.reset(pipeFds[1]);
  path_ = path;
  handler_ = std::move(handler);
  thread_ = std::thread([this] { serve(); });
  return true;
}

void ControlServer::stop() {
  if (thread_.joinable()) {
    char c = 'x';
    // One byte on the wake pipe makes serve's poll return; the write is retried when a signal
    // interrupts it.
    while (::write(wakeWrite_.get(), &c, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  if (listen_) {
    // Remove the socket file only while it is still ours: a new engine that
    // started after this one let go of the lock (a self-update restart) may
    // already have bound its own socket at the same path.
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == boundDevice_ && st.st_ino == boundInode_)
      ::unlink(path_.c_str());
    listen_.reset();
  }
  wakeRead_.reset();
  wakeWrite_.reset();
}

void ControlServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is checked before the listener, so stop is honoured even while clients are
    // waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    UniqueFd client(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    std::string request;
    // Clients are served in turn, so one that stays silent delays the others by up to one second.
    if (!readLine(client.get(), request, std::chrono::milliseconds(1000))) continue;
    // Other requests get no reply, so the sender's readLine fails and it reports false.
    if (request == "sync" || request == "stop") {
      handler_(request);
      static const char ok[] = "ok\n";
      (void)::send(client.get(), ok, sizeof ok - 1, MSG_NOSIGNAL);
    }
  }
}

}  // namespace vxa
