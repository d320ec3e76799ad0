#include "server/http_listener.h"

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>

#include "server/answer_writer.h"

namespace vxa {

namespace {

using httplib::ContentReader;
using httplib::DataSink;
using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr std::size_t kDownloadChunk = 256u << 10;

// Regular expression matching exactly path.
std::string exactPattern(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '.') out += '\\';
    out += c;
  }
  return out;
}

bool announcedLength(const Request& req, uint64_t& length) {
  if (!req.has_header("Content-Length")) return false;
  const std::string text = req.get_header_value("Content-Length");
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  length = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

// The refusal in the form the path's clients read.
void refuse(const Request& req, Response& res, const std::string& message) {
  const bool fileServlet = req.path == kUploadServletPath || req.path == kDownloadServletPath;
  res.set_content(fileServlet ? "EXCEPTION " + message : AnswerWriter::exception(message),
                  fileServlet ? "text/plain" : "text/xml");
}

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

struct HttpListener::Impl {
  explicit Impl(SiteService& s) : service(s) {}

  // Limit of the body on path, or 0 for a path that is not served.
  uint64_t limitFor(const std::string& path) const {
    const ServerConfig& c = service.config();
    if (path == kRpcServletPath) return c.maxRpcBody;
    if (path == kKeyServletPath || path == kDownloadServletPath) return c.maxSmallBody;
    if (path == kUploadServletPath) return c.maxUploadBytes + TicketBook::kTicketLength;
    return 0;
  }

  HandlerResponse screen(const Request& req, Response& res) {
    const uint64_t limit = limitFor(req.path);
    if (limit == 0) {
      res.status = 404;
      res.set_content("No such servlet\n", "text/plain");
      return HandlerResponse::Handled;
    }
    if (req.method != "POST") {
      res.status = 405;
      res.set_content("Only POST is served here\n", "text/plain");
      return HandlerResponse::Handled;
    }
    uint64_t length = 0;
    if (req.has_header("Transfer-Encoding") || req.has_header("Content-Encoding") ||
        req.is_multipart_form_data() || !announcedLength(req, length)) {
      refuse(req, res, "Requests need a Content-Length header and a plain body");
      return HandlerResponse::Handled;
    }
    if (length > limit) {
      refuse(req, res, "Request body of " + std::to_string(length) +
                           " bytes exceeds the limit of " + std::to_string(limit) + " bytes");
      return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
  }

  static bool readSmallBody(const ContentReader& reader, std::string& body) {
    return reader([&body](const char* data, std::size_t size) {
      body.append(data, size);
      return true;
    });
  }

  void serveRpc(const Request&, Response& res, const ContentReader& reader) {
    std::string body;
    if (!readSmallBody(reader, body)) return;
    res.set_content(service.handleRpc(body), "text/xml");
  }

  void serveKey(const Request&, Response& res, const ContentReader& reader) {
    std::string body;
    if (!readSmallBody(reader, body)) return;
    res.set_content(service.handleKeyRequest(body), "text/xml");
  }

  void serveUpload(const Request& req, Response& res, const ContentReader& reader) {
    uint64_t length = 0;
    announcedLength(req, length);
    std::unique_ptr<UploadReceiver> upload = service.newUpload(length);
    reader([&upload](const char* data, std::size_t size) { return upload->feed(data, size); });
    res.set_content(upload->finish(), "text/plain");
  }

  void serveDownload(const Request&, Response& res, const ContentReader& reader) {
    std::string body;
    if (!readSmallBody(reader, body)) return;
    std::shared_ptr<DownloadSource> source = service.newDownload();
    std::string err;
    if (!source->open(trimmed(body), err)) {
      res.set_content("EXCEPTION " + err, "text/plain");
      return;
    }
    if (source->size() == 0) {
      source->complete();
      res.set_content("", "application/octet-stream");
      return;
    }
    // The machine holds the version only once the whole answer went out
    // without error; a download cut short is retried.
    res.set_content_provider(
        static_cast<std::size_t>(source->size()), "application/octet-stream",
        [source](std::size_t offset, std::size_t length, DataSink& sink) {
          std::string chunk;
          return source->read(offset, std::min(length, kDownloadChunk), chunk) &&
                 sink.write(chunk.data(), chunk.size());
        },
        [source](bool success) {
          if (success) source->complete();
        });
  }

  SiteService& service;
  httplib::Server server;
};

HttpListener::HttpListener(SiteService& service) : impl_(std::make_unique<Impl>(service)) {
  ::signal(SIGPIPE, SIG_IGN);
  httplib::Server& s = impl_->server;
  Impl* impl = impl_.get();
  const int threads = std::max(2, service.config().workerThreads);
  s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  // One exchange per connection: the client reads until the server closes.
  s.set_keep_alive_max_count(1);
  s.set_tcp_nodelay(true);
  s.set_read_timeout(30, 0);
  s.set_write_timeout(60, 0);
  s.set_payload_max_length(static_cast<std::size_t>(service.config().maxUploadBytes) + 4096);
  s.set_pre_routing_handler(
      [impl](const Request& req, Response& res) { return impl->screen(req, res); });
  s.set_exception_handler([](const Request& req, Response& res, std::exception_ptr) {
    res.status = 500;
    refuse(req, res, "Internal server error");
  });
  s.Post(exactPattern(kRpcServletPath),
         [impl](const Request& q, Response& r, const ContentReader& c) { impl->serveRpc(q, r, c); });
  s.Post(exactPattern(kKeyServletPath),
         [impl](const Request& q, Response& r, const ContentReader& c) { impl->serveKey(q, r, c); });
  s.Post(exactPattern(kUploadServletPath), [impl](const Request& q, Response& r,
                                                  const ContentReader& c) {
    impl->serveUpload(q, r, c);
  });
  s.Post(exactPattern(kDownloadServletPath), [impl](const Request& q, Response& r,
                                                    const ContentReader& c) {
    impl->serveDownload(q, r, c);
  });
}

HttpListener::~HttpListener() { stop(); }

bool HttpListener::bind(const std::string& host, int port, std::string& err) {
  httplib::Server& s = impl_->server;
  if (port == 0) {
    port_ = s.bind_to_any_port(host);
  } else {
    port_ = s.bind_to_port(host, port) ? port : -1;
  }
  if (port_ <= 0) {
    err = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void HttpListener::run() {
  started_ = true;
  impl_->server.listen_after_bind();
  finished_ = true;
}

void HttpListener::stop() {
  // A stop that comes while run() is still entering its loop waits for the
  // loop, which would otherwise miss it.
  while (started_ && !finished_ && !impl_->server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (impl_->server.is_running()) impl_->server.stop();
}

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
