#pragma once
// The HTTP side of vxa-server: the four servlet paths over HTTP/1.0-style
// exchanges, one request per connection, plain or TLS on the same port.
// Every answer has a Content-Length header and the connection closes after
// it. A body larger than its path's limit is refused from its announced
// length, before any of it is read; uploads stream to disk and downloads
// stream from disk.
//
// One thread (run()) does all network I/O with epoll: it accepts, reads
// heads and bodies, writes answers, and keeps every connection's deadlines
// (see HttpConnection). Complete requests and file blocks go to a fixed
// pool of worker threads, so slow or idle clients never hold a worker.
// Logins, once read, wait for their password check on a LoginPool of their
// own, so a crowd of logins never delays the calls of open sessions.
// Connections are bounded in all and per client address; more are closed
// at once. Constructing a listener makes the process ignore SIGPIPE, so a
// client that goes away mid-answer cannot end the server.

#include <atomic>
#include <memory>
#include <string>

#include "server/servlet_router.h"
#include "server/site_service.h"

namespace vxa {

class HttpListener {
 public:
  explicit HttpListener(SiteService& service);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Serves TLS with this certificate chain and key (PEM files) instead of
  // plain HTTP. False with err when they cannot be used. Before run().
  bool useTls(const std::string& certFile, const std::string& keyFile, std::string& err);
  // Binds host and port (0: a free port). False with err when it cannot.
  bool bind(const std::string& host, int port, std::string& err);
  int port() const { return port_; }
  // Serves until stop() is called from another thread.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// Splits "ADDR:PORT" ("[::1]:PORT" for IPv6). False when it is not one.
bool parseListenAddress(const std::string& text, std::string& host, int& port);

}  // namespace vxa
