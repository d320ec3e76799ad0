/*
 * Builds the status line and headers that precede an answer's body, and the two prepared answers.
 * reasonOf maps the few codes used here to reason phrases and everything else to "Unknown".
 */
#include "server/http_answer.h"

namespace vxa {

namespace {

const char* reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

}  // namespace

std::string HttpAnswer::head() const {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
  // A HEAD answer carries Accept-Ranges, and its Content-Length still reports the full body size
  // even though startAnswer sends no body for it.
  if (headOnly) out += "Accept-Ranges: bytes\r\n";
  out += "Connection: close\r\nContent-Length: " + std::to_string(bodySize()) + "\r\n";
  if (!contentType.empty()) out += "Content-Type: " + contentType + "\r\n";
  out += "\r\n";
  return out;
}

HttpAnswer HttpAnswer::text(std::string body, const char* contentType) {
  HttpAnswer a;
  a.contentType = contentType;
  a.body = std::move(body);
  return a;
}

HttpAnswer HttpAnswer::badRequest() {
  HttpAnswer a;
  a.status = 400;
  return a;
}

}  // namespace vxa
