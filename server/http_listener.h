#pragma once
// The HTTP side of vxa-server (cpp-httplib): the four servlet paths over
// HTTP/1.0-style exchanges, one request per connection. Every answer has a
// Content-Length header and the connection closes after it. A body larger
// than its path's limit is refused from its announced length, before any
// of it is read; uploads stream to disk and downloads stream from disk.
// Constructing a listener makes the process ignore SIGPIPE, so a client
// that goes away mid-answer cannot end the server.

#include <atomic>
#include <memory>
#include <string>

#include "server/site_service.h"

namespace vxa {

inline constexpr const char* kRpcServletPath =
    "/servlet/viruraved.xmlsiteapi2.servlets.RPCXmlSiteApiServlet";
inline constexpr const char* kKeyServletPath =
    "/servlet/viruraved.xmlsiteapi2.servlets.SaveServerKeyServlet";
inline constexpr const char* kUploadServletPath =
    "/servlet/viruraved.xmlsiteapi2.servlets.PublishFile";
inline constexpr const char* kDownloadServletPath =
    "/servlet/viruraved.xmlsiteapi2.servlets.RetrieveFile";

class HttpListener {
 public:
  explicit HttpListener(SiteService& service);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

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
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
};

// Splits "ADDR:PORT" ("[::1]:PORT" for IPv6). False when it is not one.
bool parseListenAddress(const std::string& text, std::string& host, int& port);

}  // namespace vxa
