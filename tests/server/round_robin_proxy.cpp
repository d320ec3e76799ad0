/*
 * Accepts loopback connections and hands them to backend ports in turn, copying bytes both ways.
 * start binds a port chosen by the kernel, records it and starts the acceptor thread. acceptLoop
 * connects each client to the next backend, counts it and starts a relay thread for the pair. stop
 * sets stopping_, then joins the acceptor and every relay; each thread sees the flag within its
 * 100 ms poll.
 */
#include "round_robin_proxy.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "raw_http.h"

namespace vxa::test {

RoundRobinProxy::~RoundRobinProxy() { stop(); }

bool RoundRobinProxy::start(const std::vector<int>& backendPorts) {
  backends_ = backendPorts;
  // One counter per backend, reset on each start.
  handed_.assign(backends_.size(), 0);
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // An empty backend list fails before binding, so acceptLoop never takes a modulo by zero.
  if (!listener_ || backends_.empty()) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // Port 0 lets the kernel choose a free port, and getsockname reads back the one chosen.
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_.get(), 128) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    return false;
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

void RoundRobinProxy::stop() {
  // exchange makes stop run only once, so the destructor returns at once after an explicit stop.
  if (stopping_.exchange(true)) return;
  // Joining the acceptor first means no relay is added after relays_ is swapped out.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> relays;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    relays.swap(relays_);
  }
  for (std::thread& t : relays) t.join();
}

std::vector<std::size_t> RoundRobinProxy::handedOut() {
  std::lock_guard<std::mutex> lock(mutex_);
  return handed_;
}

void RoundRobinProxy::acceptLoop() {
  std::size_t next = 0;
  while (!stopping_) {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) continue;
    // next advances even when the backend connect fails. With two backends, connections go 0, 1,
    // 0, and so on, and a refused connect still uses up its turn.
    const std::size_t backend = next++ % backends_.size();
    UniqueFd server(connectLoopback(backends_[backend]));
    if (!server) continue;  // the client sees its connection closed
    std::lock_guard<std::mutex> lock(mutex_);
    ++handed_[backend];
    // The descriptors move into the thread, and the atomic flag is passed by reference through
    // std::cref because an atomic cannot be copied.
    relays_.emplace_back(relay, std::move(client), std::move(server), std::cref(stopping_));
  }
}

void RoundRobinProxy::relay(UniqueFd client, UniqueFd server, const std::atomic<bool>& stopping) {
  // Each direction ends with a half close, as HTTP/1.0 clients and servers
  // expect; the relay ends when both have.
  bool open[2] = {true, true};  // client->server, server->client
  const int from[2] = {client.get(), server.get()};
  const int to[2] = {server.get(), client.get()};
  char buffer[64 * 1024];
  while ((open[0] || open[1]) && !stopping) {
    pollfd p[2];
    for (int d = 0; d < 2; ++d) p[d] = {open[d] ? from[d] : -1, POLLIN, 0};
    if (::poll(p, 2, 100) <= 0) continue;
    for (int d = 0; d < 2; ++d) {
      // POLLHUP and POLLERR also lead to a read, so a closed or failed side shows up as 0 or an
      // error.
      if (!open[d] || (p[d].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(from[d], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // End of input on one side half-closes the other side's write, so the peer sees the end.
      if (n == 0) {
        open[d] = false;
        ::shutdown(to[d], SHUT_WR);
        continue;
      }
      // A read error other than EINTR leaves sent false, which ends both directions below.
      bool sent = n > 0;
      for (ssize_t done = 0; sent && done < n;) {
        const ssize_t w = ::send(to[d], buffer + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        sent = w > 0;
        if (sent) done += w;
      }
      // A side that failed ends the relay both ways.
      if (!sent) open[0] = open[1] = false;
    }
  }
}

}  // namespace vxa::test
