/*
 * Decides from a request head whether a servlet path takes the body and how large it may be, then
 * builds the answer once the whole body is in. screen maps the path to its limit, where 0 means
 * unknown, and then checks the method, the encodings and the Content-Length, returning kSmallBody,
 * kUpload or a ready refusal. answer sends RPC bodies to the service, which may return a pending
 * login or a node stream, key bodies to the key handler, and the rest to download. Streamed
 * answers capture shared_ptrs, so the stream or source outlives this call until its body is sent.
 */
#include "server/servlet_router.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "server/answer_writer.h"

namespace vxa {

namespace {

// 256 KiB, that is 262144 bytes: the most a single download read hands back.
constexpr std::size_t kDownloadBlock = 256u << 10;

bool isFileServlet(const std::string& path) {
  return path == kUploadServletPath || path == kDownloadServletPath;
}

// The Content-Length as digits only; every such header must agree.
bool announcedLength(const HttpRequestHead& head, uint64_t& length) {
  const std::vector<std::string> values = head.all("Content-Length");
  if (values.empty()) return false;
  for (const std::string& text : values) {
    if (text != values.front()) return false;
  }
  const std::string& text = values.front();
  // At most 19 digits keeps the value below 10^19, under the uint64_t maximum of about 1.8·10^19,
  // so strtoull cannot overflow; signs and spaces fail the digit test.
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  length = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

bool isMultipart(const HttpRequestHead& head) {
  const std::string* type = head.find("Content-Type");
  const char prefix[] = "multipart/form-data";
  // The comparison ignores case and covers only the prefix (sizeof counts the terminator, hence
  // −1), so "Multipart/Form-Data; boundary=x" matches.
  return type != nullptr && ::strncasecmp(type->c_str(), prefix, sizeof prefix - 1) == 0;
}

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  // For example, " abc\n" gives first = 1 and last = 3, so substr(1, 3) returns "abc".
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

uint64_t ServletRouter::limitFor(const std::string& path) const {
  const ServerConfig& c = service_.config();
  if (path == kRpcServletPath) return c.maxRpcBody;
  if (path == kKeyServletPath || path == kDownloadServletPath) return c.maxSmallBody;
  if (path == kUploadServletPath) return c.maxUploadBytes + TicketStore::kTicketLength;
  // 0 also marks an unknown path, which screen turns into 404, so a served path configured with a
  // limit of 0 answers 404 as well.
  return 0;
}

HttpAnswer ServletRouter::refusal(const std::string& path, const std::string& message) {
  return isFileServlet(path) ? HttpAnswer::text("EXCEPTION " + message)
                             : HttpAnswer::text(AnswerWriter::exception(message), "text/xml");
}

Screening ServletRouter::screen(const HttpRequestHead& head) const {
  Screening s;
  const bool announced = announcedLength(head, s.length);
  const uint64_t limit = limitFor(head.path);
  // The path is checked before the method, so an unknown path answers 404 even to a GET.
  if (limit == 0) {
    s.answer = HttpAnswer::text("No such servlet\n");
    s.answer.status = 404;
  } else if (head.method != "POST") {
    s.answer = HttpAnswer::text("Only POST is served here\n");
    s.answer.status = 405;
  } else if (head.find("Transfer-Encoding") != nullptr ||
             head.find("Content-Encoding") != nullptr || isMultipart(head) || !announced) {
    // Chunked or compressed bodies, multipart forms and a missing or disagreeing Content-Length
    // all get this one refusal.
    s.answer = refusal(head.path, "Requests need a Content-Length header and a plain body");
  } else if (s.length > limit) {
    s.answer = refusal(head.path, "Request body of " + std::to_string(s.length) +
                                      " bytes exceeds the limit of " + std::to_string(limit) +
                                      " bytes");
  } else {
    // Only the upload path streams its body; the RPC, key and download bodies are read whole
    // before answer runs.
    s.kind = head.path == kUploadServletPath ? Screening::Kind::kUpload
                                             : Screening::Kind::kSmallBody;
    return s;
  }
  // Reached only by refusals; a HEAD request gets the 404 or 405 head without a body.
  s.answer.headOnly = head.method == "HEAD";
  return s;
}

HttpAnswer ServletRouter::answer(const std::string& path, std::string body,
                                 const std::string& address, std::shared_ptr<PendingLogin>& login) {
  if (path == kRpcServletPath) {
    RpcAnswer rpc = service_.rpc(body, address);
    // The pending login moves out to the caller, which sends loginAnswer once the login is
    // settled.
    login = std::move(rpc.login);
    return rpcAnswer(std::move(rpc));
  }
  if (path == kKeyServletPath) return HttpAnswer::text(service_.handleKeyRequest(body), "text/xml");
  // screen routes uploads elsewhere, so the only path left here is the download servlet.
  return download(std::move(body));
}

HttpAnswer ServletRouter::rpcAnswer(RpcAnswer rpc) {
  // Without a stream, the text is the whole answer.
  if (!rpc.stream) return HttpAnswer::text(std::move(rpc.text), "text/xml");
  std::shared_ptr<NodeArrayStream> stream = std::move(rpc.stream);
  HttpAnswer a;
  a.contentType = "text/xml";
  a.stream = StreamedBody{stream->size(),
                          [stream](uint64_t offset, std::size_t max, std::string& out) {
                            return stream->read(offset, max, out);
                          },
                          nullptr};
  return a;
}

HttpAnswer ServletRouter::download(std::string body) {
  std::shared_ptr<DownloadSource> source = service_.newDownload();
  std::string err;
  // Blanks and line ends around the body are removed before it is used; an open failure is
  // answered as "EXCEPTION" text.
  if (!source->open(trimmed(body), err)) return HttpAnswer::text("EXCEPTION " + err);
  HttpAnswer a;
  a.contentType = "application/octet-stream";
  // The machine holds the version only once the client took the whole
  // answer and closed cleanly; a download cut short is retried.
  a.stream = StreamedBody{
      source->size(),
      [source](uint64_t offset, std::size_t max, std::string& out) {
        // Each read is capped at kDownloadBlock, even when the writer offers more room.
        return source->read(offset, std::min(max, kDownloadBlock), out);
      },
      [source] { source->complete(); }};
  return a;
}

}  // namespace vxa
