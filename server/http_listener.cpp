/*
 * Runs an epoll loop on one thread that owns every connection. Readiness events go to
 * HttpConnection::advance, and apply() turns the resulting Wait into epoll interest, a worker
 * task, a login check, or a close. Tasks on other threads report back by appending to finished
 * under finishedMutex and writing to the eventfd, and the loop collects them in takeFinished.
 * Every 100 ms scan closes connections past their deadline or rate and resumes accepting after
 * descriptor exhaustion. bind() must succeed before run() does anything, and stop() may come from
 * another thread.
 */
#include "server/http_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/body_budget.h"
#include "server/http_connection.h"
#include "server/login_pool.h"
#include "server/tls_context.h"
#include "server/tls_transport.h"
#include "server/worker_pool.h"

namespace vxa {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Deadlines are looked at this often.
constexpr milliseconds kScanInterval{100};
// Accepting pauses this long when the process is out of descriptors.
constexpr milliseconds kAcceptPause{100};
// Descriptors kept for the database, blobs and logs beside connections.
constexpr rlim_t kReservedDescriptors = 64;

// Any family other than IPv4 or IPv6 yields an empty string, so all such peers share one
// per-address count.
std::string addressText(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
  } else if (addr.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text, sizeof text);
  }
  return text;
}

// Keeps 64 descriptors aside when the limit allows it, and otherwise half. Example: a limit of
// 1024 gives 960, a limit of 100 gives 50, and the configured maximum wins when smaller.
int connectionCap(int configured) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return configured;
  const rlim_t usable = limit.rlim_cur > 2 * kReservedDescriptors
                            ? limit.rlim_cur - kReservedDescriptors
                            : limit.rlim_cur / 2;
  return static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(configured), usable));
}

}  // namespace

struct HttpListener::Impl {
  explicit Impl(SiteService& s)
      : router(s), config(s.config()), budget(s.config().maxBufferedBodies) {}

  // One connection's bookkeeping on the loop's thread.
  struct Entry {
    std::unique_ptr<HttpConnection> connection;
    uint32_t events = 0;  // what epoll watches; 0: not registered
    bool busy = false;    // a worker runs its task
  };
  // A finished task's descriptor, and false when the task threw.
  struct Finished {
    int fd;
    bool ok;
  };

  void loop();
  void acceptAll(SteadyTime now);
  void handle(int fd, SteadyTime now);
  void apply(int fd, Entry& e, HttpConnection::Wait wait);
  void watch(int fd, Entry& e, uint32_t events);
  void close(int fd);
  void takeFinished(SteadyTime now);
  void scan(SteadyTime now);
  void post(std::function<void()> task);
  // Runs a connection's task and hands the connection back to the loop.
  void runFor(int fd, const std::function<void()>& task);

  ServletRouter router;
  const ServerConfig& config;
  BodyBudget budget;
  std::unique_ptr<TlsContext> tls;
  UniqueFd listenFd, epollFd, wakeFd;
  std::atomic<bool> stopping{false};
  std::unique_ptr<WorkerPool> workers;
  std::unique_ptr<LoginPool> logins;
  std::unordered_map<int, Entry> connections;
  // Open connections per client address text; an entry is erased when its count reaches zero.
  std::unordered_map<std::string, int> perAddress;
  int cap = 0;
  bool accepting = true;
  // When accepting is false, scan re-registers the listening socket once this time has passed.
  SteadyTime acceptAgain;

  // The only state shared with worker and login threads.
  std::mutex finishedMutex;
  std::vector<Finished> finished;
};

// Skips the system call when nothing changes. Zero events removes the descriptor from epoll, and
// the first nonzero set adds it.
void HttpListener::Impl::watch(int fd, Entry& e, uint32_t events) {
  if (e.events == events) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  if (events == 0) {
    ::epoll_ctl(epollFd.get(), EPOLL_CTL_DEL, fd, nullptr);
  } else {
    ::epoll_ctl(epollFd.get(), e.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev);
  }
  e.events = events;
}

// For work not tied to a live connection, such as delivered callbacks. Its failures are dropped,
// since no connection is waiting for them.
void HttpListener::Impl::post(std::function<void()> task) {
  workers->post([task = std::move(task)] {
    try {
      task();
    } catch (const std::exception&) {
      // Only resource exhaustion reaches here; the server goes on.
    }
  });
}

void HttpListener::Impl::apply(int fd, Entry& e, HttpConnection::Wait wait) {
  switch (wait) {
    case HttpConnection::Wait::kReadable: watch(fd, e, EPOLLIN); break;
    case HttpConnection::Wait::kWritable: watch(fd, e, EPOLLOUT); break;
    case HttpConnection::Wait::kWork: {
      // Off epoll while a worker has it: a hang-up would be reported on
      // every wait until the task ends.
      watch(fd, e, 0);
      e.busy = true;
      // The connection's task is moved into the closure; runFor reports its end back to this loop.
      workers->post([this, fd, task = e.connection->takeTask()] { runFor(fd, task); });
      break;
    }
    case HttpConnection::Wait::kLogin: {
      // The same, on a login thread, and not before the throttle allows.
      watch(fd, e, 0);
      e.busy = true;
      HttpConnection* c = e.connection.get();
      // The login pool runs the check no earlier than loginCheckAt, or the refusal when it cannot
      // take the request. Both report back through runFor.
      logins->submit({c->loginCheckAt(), [this, fd, c] { runFor(fd, [c] { c->finishLogin(); }); },
                      [this, fd, c] { runFor(fd, [c] { c->refuseLogin(); }); }});
      break;
    }
    case HttpConnection::Wait::kClose: close(fd); break;
  }
}

// Runs on a worker or login thread. The result is queued under the lock, then the eventfd write
// makes epoll_wait return so the loop picks it up without waiting for the timeout.
void HttpListener::Impl::runFor(int fd, const std::function<void()>& task) {
  bool ok = true;
  try {
    task();
  } catch (const std::exception&) {
    ok = false;
  }
  {
    std::lock_guard<std::mutex> guard(finishedMutex);
    finished.push_back({fd, ok});
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd.get(), &one, sizeof one);
}

// An event can still name a connection closed earlier in the same batch, or one taken off epoll
// and busy with a task; both are ignored.
void HttpListener::Impl::handle(int fd, SteadyTime now) {
  auto it = connections.find(fd);
  if (it == connections.end() || it->second.busy) return;
  apply(fd, it->second, it->second.connection->advance(now));
}

// Takes the after-close work before erasing the entry, because it lives in the connection's
// answer.
void HttpListener::Impl::close(int fd) {
  auto it = connections.find(fd);
  if (it == connections.end()) return;
  watch(fd, it->second, 0);
  std::function<void()> after = it->second.connection->takeAfterClose();
  auto count = perAddress.find(it->second.connection->address());
  if (count != perAddress.end() && --count->second <= 0) perAddress.erase(count);
  connections.erase(it);
  if (after) post(std::move(after));
}

void HttpListener::Impl::acceptAll(SteadyTime now) {
  // At most 64 accepts per wake-up bound the time spent here. Epoll is level-triggered, so
  // remaining queued connections are reported again.
  for (int i = 0; i < 64; ++i) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    const int fd = ::accept4(listenFd.get(), reinterpret_cast<sockaddr*>(&addr), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // The listening socket leaves epoll for kAcceptPause; scan adds it back.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The pending connection stays queued; try again shortly.
        ::epoll_ctl(epollFd.get(), EPOLL_CTL_DEL, listenFd.get(), nullptr);
        accepting = false;
        acceptAgain = now + kAcceptPause;
      }
      return;
    }
    UniqueFd socket(fd);
    std::string address = addressText(addr);
    auto count = perAddress.find(address);
    // A connection over the global cap or the per-address maximum is dropped before any transport
    // is made.
    if (static_cast<int>(connections.size()) >= cap ||
        (count != perAddress.end() && count->second >= config.maxConnectionsPerAddress)) {
      continue;  // refused: closed at once
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::unique_ptr<SocketTransport> transport;
    if (tls) {
      transport = std::make_unique<TlsTransport>(std::move(socket), tls->get());
    } else {
      transport = std::make_unique<SocketTransport>(std::move(socket));
    }
    // The connection is advanced at once, starting its handshake or head read without waiting for
    // an epoll event.
    ++perAddress[address];
    connections[fd].connection = std::make_unique<HttpConnection>(std::move(transport),
                                                                  std::move(address), router,
                                                                  budget, now);
    handle(fd, now);
  }
}

// Swapping under the lock keeps the critical section short. For each entry, workFailed comes
// before workDone, and then the connection advances.
void HttpListener::Impl::takeFinished(SteadyTime now) {
  std::vector<Finished> done;
  {
    std::lock_guard<std::mutex> guard(finishedMutex);
    done.swap(finished);
  }
  for (const Finished& f : done) {
    auto it = connections.find(f.fd);
    if (it == connections.end()) continue;
    it->second.busy = false;
    if (!f.ok) it->second.connection->workFailed();
    it->second.connection->workDone(now);
    handle(f.fd, now);
  }
}

// Busy connections are skipped, since time on a worker does not count against them. Overdue
// descriptors are collected first, because close erases from the map being iterated.
void HttpListener::Impl::scan(SteadyTime now) {
  std::vector<int> overdue;
  for (auto& [fd, e] : connections) {
    if (!e.busy && e.connection->overdue(now)) overdue.push_back(fd);
  }
  for (int fd : overdue) close(fd);
  if (!accepting && now >= acceptAgain) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listenFd.get();
    ::epoll_ctl(epollFd.get(), EPOLL_CTL_ADD, listenFd.get(), &ev);
    accepting = true;
  }
}

void HttpListener::Impl::loop() {
  // The cap is at least 1, with at least 2 workers and a login queue of at least 1.
  cap = std::max(1, connectionCap(config.maxConnections));
  workers = std::make_unique<WorkerPool>(std::max(2, config.workerThreads));
  logins = std::make_unique<LoginPool>(config.loginThreads,
                                       static_cast<std::size_t>(std::max(1, config.loginQueue)));
  for (int fd : {listenFd.get(), wakeFd.get()}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epollFd.get(), EPOLL_CTL_ADD, fd, &ev);
  }
  SteadyTime lastScan = steady_clock::now();
  epoll_event events[128];
  while (!stopping) {
    // The 100 ms timeout keeps scan running even when no events arrive.
    const int n = ::epoll_wait(epollFd.get(), events, 128, static_cast<int>(kScanInterval.count()));
    const SteadyTime now = steady_clock::now();
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listenFd.get()) {
        acceptAll(now);
      } else if (fd == wakeFd.get()) {
        uint64_t count = 0;
        // Reading resets the eventfd counter so that it stops reporting readable; the finished
        // queue is handled below.
        [[maybe_unused]] ssize_t r = ::read(wakeFd.get(), &count, sizeof count);
      } else {
        handle(fd, now);
      }
    }
    takeFinished(now);
    if (now - lastScan >= kScanInterval) {
      scan(now);
      lastScan = now;
    }
  }
  // Running tasks end first: they use their connections.
  logins->stop();
  workers->stop();
  connections.clear();
  perAddress.clear();
  workers.reset();
  logins.reset();
}

// Ignoring SIGPIPE makes a write to a closed socket return an error instead of ending the process.
// Failures to create epoll or the eventfd are reported by bind.
HttpListener::HttpListener(SiteService& service) : impl_(std::make_unique<Impl>(service)) {
  ::signal(SIGPIPE, SIG_IGN);
  impl_->epollFd.reset(::epoll_create1(EPOLL_CLOEXEC));
  impl_->wakeFd.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

HttpListener::~HttpListener() { stop(); }

bool HttpListener::useTls(const std::string& certFile, const std::string& keyFile,
                          std::string& err) {
  impl_->tls = TlsContext::load(certFile, keyFile, err);
  return impl_->tls != nullptr;
}

// Tries each resolved address until one binds and listens. port_ is read back from the socket, so
// port 0 gives the port the system chose.
bool HttpListener::bind(const std::string& host, int port, std::string& err) {
  const std::string where = host + ":" + std::to_string(port);
  if (!impl_->epollFd || !impl_->wakeFd) {
    err = "cannot listen on " + where + ": " + std::strerror(errno);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    err = "cannot listen on " + where + ": " + ::gai_strerror(rc);
    return false;
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
  int lastError = 0;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int one = 1;
    if (fd && ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
        ::bind(fd.get(), a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd.get(), SOMAXCONN) == 0) {
      sockaddr_storage bound{};
      socklen_t length = sizeof bound;
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
      port_ = ntohs(bound.ss_family == AF_INET6
                        ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                        : reinterpret_cast<sockaddr_in&>(bound).sin_port);
      impl_->listenFd = std::move(fd);
      return true;
    }
    lastError = errno;
  }
  err = "cannot listen on " + where + ": " + std::strerror(lastError);
  return false;
}

void HttpListener::run() {
  if (!impl_->listenFd) return;
  impl_->loop();
}

void HttpListener::stop() {
  impl_->stopping = true;
  if (impl_->wakeFd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(impl_->wakeFd.get(), &one, sizeof one);
  }
}

// Splits at the last colon, so "[::1]:8080" gives host "::1" and port 8080. An empty host or port,
// more than 5 digits, or a value above 65535 is rejected.
bool parseListenAddress(const std::string& text, std::string& host, int& port) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string digits = text.substr(colon + 1);
  if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(),
                                        [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  port = std::atoi(digits.c_str());
  return !host.empty() && port <= 65535;
}

}  // namespace vxa
