/*
 * Forwards each connection on a loopback port to a fixed IPv4 server and counts it. serve()
 * accepts on its own thread and hands every client to a detached forward(), which pumps bytes both
 * ways until both sides end. It then names the request from the first client bytes and updates
 * byName_ under mutex_. requests_ grows on accept and byName_ after forwarding, so the two differ
 * while connections are open or when connecting upstream fails.
 */
#include "counting_proxy.h"

#include "loopback_listener.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace vxa::bench {

namespace {

// What a request asked for, from its first bytes.
std::string requestName(const std::string& head) {
  const size_t method = head.find("<value>SITEAPI.");
  if (method != std::string::npos) {
    // 15 is the length of "<value>SITEAPI.", so the name runs from there to the next '<', or to
    // the end of head when there is none.
    const size_t start = method + 15;
    return head.substr(start, head.find('<', start) - start);
  }
  const size_t space = head.find(' ');
  const size_t end = head.find(' ', space + 1);
  if (space == std::string::npos || end == std::string::npos) return "other";
  const std::string path = head.substr(space + 1, end - space - 1);
  // With no '.', rfind gives npos and npos + 1 wraps to 0, so the whole path is kept; "/x/y.Login"
  // gives "Login".
  return path.substr(path.rfind('.') + 1);
}

// Copies from one socket to the other until the sender ends; the first
// bytes are kept in head when it is given.
void pump(int from, int to, std::string* head) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0) break;
    // head grows by up to 4096 bytes per read while it holds fewer than 4096, so it can end a
    // little under 8192 bytes.
    if (head && head->size() < 4096) head->append(buffer, static_cast<size_t>(std::min<ssize_t>(n, 4096)));
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
      if (w <= 0) return;
      done += w;
    }
  }
  ::shutdown(to, SHUT_WR);
}

}  // namespace

CountingProxy::CountingProxy(const std::string& server, int port, Listener onRequest)
    : onRequest_(std::move(onRequest)) {
  const size_t colon = server.rfind(':');
  target_.sin_family = AF_INET;
  target_.sin_port = htons(static_cast<uint16_t>(std::stoi(server.substr(colon + 1))));
  inet_pton(AF_INET, server.substr(0, colon).c_str(), &target_.sin_addr);
  listen_ = ListenOnLoopback(port, 128, port_);
  ok_ = static_cast<bool>(listen_);
  if (ok_) thread_ = std::thread([this] { serve(); });
}

CountingProxy::~CountingProxy() {
  // stop_ is set before the shutdown, so that serve(), whose accept then fails, leaves its loop
  // instead of retrying.
  stop_ = true;
  ::shutdown(listen_.get(), SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
}

void CountingProxy::serve() {
  while (!stop_) {
    const int client = ::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++requests_;
    std::thread([this, client] { forward(client); }).detach();
  }
}

void CountingProxy::forward(int client) {
  UniqueFd c(client);
  UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&target_), sizeof target_) != 0) return;
  std::string head;
  // The client-to-server direction runs on its own thread; joining it before requestName keeps
  // head from being read while still being written.
  std::thread up([&] { pump(c.get(), s.get(), &head); });
  pump(s.get(), c.get(), nullptr);
  up.join();
  std::lock_guard<std::mutex> lock(mutex_);
  ++byName_[requestName(head)];
  if (onRequest_) onRequest_(requests_.load(), byName_);
}

}  // namespace vxa::bench
