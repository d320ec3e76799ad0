/*
 * Serves one fixed file to every connection on a loopback port. serve() runs on its own thread and
 * accepts one client at a time for answer(). answer() reads the request head and as many body
 * bytes as Content-Length announces, discards them, then sends a fixed HTTP/1.0 head and the file.
 * The file is reopened and its size taken for each answer, so a changed file shows in the next
 * one. The destructor shuts the listening socket down, so the blocked accept fails and serve()
 * returns.
 */
#include "static_answer_server.h"

#include "loopback_listener.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vxa::bench {

namespace {

// The value of the Content-Length header in head; 0 when there is none.
size_t contentLength(const std::string& head) {
  // The search starts at the first line break, so the request line is never taken for a header;
  // names match without regard to case.
  for (size_t line = head.find("\r\n"); line != std::string::npos; line = head.find("\r\n", line + 2)) {
    constexpr char kName[] = "Content-Length:";
    if (::strncasecmp(head.c_str() + line + 2, kName, sizeof kName - 1) == 0)
      return std::strtoull(head.c_str() + line + 2 + sizeof kName - 1, nullptr, 10);
  }
  return 0;
}

bool writeAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

StaticAnswerServer::StaticAnswerServer(const std::string& file, int port) : file_(file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) listen_ = ListenOnLoopback(port, 16, port_);
  ok_ = static_cast<bool>(listen_);
  if (ok_) thread_ = std::thread([this] { serve(); });
}

StaticAnswerServer::~StaticAnswerServer() {
  ::shutdown(listen_.get(), SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
}

void StaticAnswerServer::serve() {
  for (;;) {
    UniqueFd client(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) {
      // Interrupted or aborted accepts are retried; any other failure, as after the destructor's
      // shutdown, ends the thread.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    answer(client.get());
  }
}

void StaticAnswerServer::answer(int client) const {
  // The request: its head, then as much body as it announces.
  std::string request;
  char buffer[65536];
  size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos) {
    const ssize_t n = ::read(client, buffer, sizeof buffer);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
    headEnd = request.find("\r\n\r\n");
  }
  const size_t want = contentLength(request.substr(0, headEnd));
  // Body bytes read along with the head count too: a 100-byte read with the head ending at 60
  // already holds 36 of them.
  for (size_t body = request.size() - headEnd - 4; body < want;) {
    const ssize_t n = ::read(client, buffer, sizeof buffer);
    if (n <= 0) return;
    body += static_cast<size_t>(n);
  }
  UniqueFd in(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0) return;
  const auto size = static_cast<size_t>(st.st_size);
  if (!writeAll(client, "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(size) + "\r\n\r\n"))
    return;
  // sendfile advances offset itself; a zero or failed send ends the answer without the closing
  // shutdown.
  for (off_t offset = 0; static_cast<size_t>(offset) < size;)
    if (::sendfile(client, in.get(), &offset, size - static_cast<size_t>(offset)) <= 0) return;
  ::shutdown(client, SHUT_WR);
}

}  // namespace vxa::bench
