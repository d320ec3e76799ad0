/*
 * Runs a loopback HTTP server on its own thread for client tests. The constructor opens the
 * listener and a stop pipe and then starts run, which serves one accepted connection at a time.
 * serve reads the request head byte by byte up to the blank line, then reads as many body bytes as
 * Content-Length gives. It records the request under the mutex, asks the handler for a reply and
 * sends the reply's chunks. Every wait also polls the stop pipe, and the destructor writes one
 * byte into that pipe and joins the thread.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vxa::test {

std::string httpAnswer(const std::string& body, const std::string& statusLine,
                       const std::string& lengthHeader) {
  // With body abc and the defaults this gives the status line, Content-Type: text/xml,
  // Content-length: 3, a blank line and then abc.
  return statusLine + "\r\nContent-Type: text/xml\r\n" + lengthHeader + ": " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

UniqueFd listenOnLoopback(uint16_t& port, int receiveBuffer) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The receive buffer is set before listen, so accepted connections take it on.
  if (listener && receiveBuffer > 0)
    ::setsockopt(listener.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  // The zeroed struct leaves port 0, which lets the system pick a free port that getsockname then
  // reads back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 16) != 0)
    throw std::runtime_error("cannot listen on loopback");
  socklen_t len = sizeof addr;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return listener;
}

ScriptedServer::ScriptedServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = listenOnLoopback(port_);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  stopRead_.reset(fds[0]);
  stopWrite_.reset(fds[1]);
  // The thread starts last, once the listener and the pipe exist, because run uses both.
  thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() {
  char c = 0;
  (void)::write(stopWrite_.get(), &c, 1);
  thread_.join();
}

std::string ScriptedServer::hostText() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<ScriptedRequest> ScriptedServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t ScriptedServer::requestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

void ScriptedServer::run() {
  for (;;) {
    pollfd p[2] = {{listener_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (::poll(p, 2, -1) < 0) continue;
    // The stop pipe is checked before accepting, so stopping wins over a pending connection.
    if (p[1].revents) return;
    UniqueFd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // Each connection is served to its end before the next is accepted; UniqueFd closes it when
    // conn goes out of scope.
    if (conn) serve(conn.get());
  }
}

namespace {

// Reads one byte with a wait that the stop pipe can end: 1, 0 at close or
// stop, -1 on error.
bool waitReadable(int fd, int stopFd) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  // Gives true only when poll woke with no event on the stop pipe, that is, for activity on fd
  // alone. A failed poll or a stop gives false.
  if (::poll(p, 2, -1) <= 0) return false;
  return p[1].revents == 0;
}

std::string headerValue(const std::string& head, const char* name) {
  size_t pos = 0;
  const size_t nameLength = std::strlen(name);
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    // The name must be followed directly by a colon and is compared without regard to case, so
    // content-length: 12 matches Content-Length. Leading spaces of the value are skipped.
    if (line.size() > nameLength && line[nameLength] == ':' &&
        ::strncasecmp(line.c_str(), name, nameLength) == 0) {
      size_t v = nameLength + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      return line.substr(v);
    }
    // Steps over the CRLF. Past the last line, pos runs beyond the size and the loop ends,
    // returning an empty value if no line matched.
    pos = end + 2;
  }
  return {};
}

}  // namespace

void ScriptedServer::serve(int fd) {
  ScriptedRequest request;
  ScriptedReply reply;
  // A silent server records an empty request, so requestCount still counts the connection. It then
  // drains the connection until the client closes or the server stops, and never answers.
  if (silent_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    while (waitReadable(fd, stopRead_.get())) {
      char buf[4096];
      if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
    }
    return;
  }
  char c;
  // The head is read one byte at a time, so no body byte is taken before Content-Length is known.
  // Reading stops at CRLF CRLF or at 64 KiB.
  while (request.head.size() < 65536 &&
         request.head.compare(request.head.size() >= 4 ? request.head.size() - 4 : 0, 4,
                              "\r\n\r\n") != 0) {
    if (!waitReadable(fd, stopRead_.get()) || ::recv(fd, &c, 1, 0) != 1) return;
    request.head.push_back(c);
  }
  // A missing or non-numeric Content-Length gives 0, so no body is read.
  size_t length = std::strtoull(headerValue(request.head, "Content-Length").c_str(), nullptr, 10);
  request.from = headerValue(request.head, "From");
  // The path is the text between the first two spaces of the request line.
  size_t sp1 = request.head.find(' ');
  size_t sp2 = request.head.find(' ', sp1 + 1);
  if (sp1 != std::string::npos && sp2 != std::string::npos)
    request.path = request.head.substr(sp1 + 1, sp2 - sp1 - 1);
  request.body.reserve(length);
  char buf[65536];
  while (request.body.size() < length) {
    if (!waitReadable(fd, stopRead_.get())) return;
    // Each read asks for no more than the body still missing, so bytes beyond Content-Length stay
    // unread.
    ssize_t r = ::recv(fd, buf, std::min(sizeof buf, length - request.body.size()), 0);
    if (r <= 0) break;
    request.body.append(buf, static_cast<size_t>(r));
  }
  // A request is recorded only after the handler has answered. The request being handled, or one
  // cut off by a stop or a closed connection, is therefore not in requests().
  reply = handler_(request);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(request));
  }
  for (const std::string& chunk : reply.chunks) {
    size_t sent = 0;
    while (sent < chunk.size()) {
      // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE; any failed send
      // ends the reply.
      ssize_t r = ::send(fd, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
      if (r <= 0) return;
      sent += static_cast<size_t>(r);
    }
  }
  if (reply.holdOpen) {
    // Drains input until the client closes or the stop pipe fires, keeping the connection open
    // until then.
    while (waitReadable(fd, stopRead_.get())) {
      if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
    }
  }
}

}  // namespace vxa::test
