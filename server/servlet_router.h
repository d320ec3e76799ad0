#pragma once
// The four servlet paths of the site API over HTTP, without the connection
// handling: which requests are taken (POST with a plain body of a known
// Content-Length within the path's limit), the refusals in the form each
// path's clients read, and the answer to a complete small request. Uploads
// are streamed through an UploadReceiver, downloads through a streamed
// answer.

#include <cstdint>
#include <memory>
#include <string>

#include "server/http_answer.h"
#include "server/http_request_head.h"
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

// What to do with a request once its head is read.
struct Screening {
  enum class Kind { kRefused, kSmallBody, kUpload };
  Kind kind = Kind::kRefused;
  HttpAnswer answer;        // kRefused: the answer to send at once
  uint64_t length = 0;      // the announced body length (0 when none)
};

class ServletRouter {
 public:
  explicit ServletRouter(SiteService& service) : service_(service) {}

  Screening screen(const HttpRequestHead& head) const;
  // A refusal in the form the path's clients read: "EXCEPTION message" for
  // the file servlets, an exception bean for the others.
  static HttpAnswer refusal(const std::string& path, const std::string& message);

  // The answer to a complete RPC, key or download request from a client
  // address (a download's bytes are streamed). Runs on a worker thread. A
  // login is answered later: login is set instead, and its answer is
  // loginAnswer(login's finish() or refuse()).
  HttpAnswer answer(const std::string& path, std::string body, const std::string& address,
                    std::shared_ptr<PendingLogin>& login);
  static HttpAnswer loginAnswer(std::string text) { return HttpAnswer::text(std::move(text), "text/xml"); }
  std::unique_ptr<UploadReceiver> newUpload(uint64_t length) { return service_.newUpload(length); }

  const ServerConfig& config() const { return service_.config(); }

 private:
  // The largest body taken on path, or 0 for a path that is not served.
  uint64_t limitFor(const std::string& path) const;
  // A node list answer is sent as its stream writes it.
  HttpAnswer rpcAnswer(RpcAnswer rpc);
  HttpAnswer download(std::string body);

  SiteService& service_;
};

}  // namespace vxa
