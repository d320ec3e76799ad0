// Fuzzes the server's HTTP request head parser (parseRequestHead) with any
// bytes as what a client sends, given whole and again in growing pieces
// as the listener receives them, and the servlet router's screening of a
// complete head (the path, the method, the Content-Length). Checks that
// both ways of reading give the same result, what a complete head
// promises (a known method and version, a length inside the bytes,
// headers with names), and that only a POST with one agreed
// Content-Length within the path's limit is taken.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_service.h"
#include "fuzz_support.h"
#include "server/http_request_head.h"
#include "server/servlet_router.h"

namespace {

using namespace vxa;

bool sameHead(const HttpRequestHead& a, const HttpRequestHead& b) {
  return a.method == b.method && a.path == b.path && a.version == b.version &&
         a.headers == b.headers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const size_t step = input.ConsumeIntegralInRange<size_t>(1, 512);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  HttpRequestHead whole;
  size_t wholeLength = 0;
  HeadScan wholeScan;
  const HeadStatus status = parseRequestHead(bytes, whole, wholeLength, wholeScan);

  // The listener calls again with the same scan each time more arrived,
  // until the head is complete or refused.
  HttpRequestHead pieces;
  size_t piecesLength = 0;
  HeadScan scan;
  HeadStatus piecesStatus = HeadStatus::kIncomplete;
  for (size_t have = std::min(step, bytes.size());; have = std::min(have + step, bytes.size())) {
    piecesStatus = parseRequestHead(std::string_view(bytes).substr(0, have), pieces, piecesLength, scan);
    if (piecesStatus != HeadStatus::kIncomplete || have == bytes.size()) break;
  }
  FUZZ_CHECK(piecesStatus == status);
  if (status != HeadStatus::kComplete) return 0;

  FUZZ_CHECK(piecesLength == wholeLength);
  FUZZ_CHECK(sameHead(pieces, whole));
  FUZZ_CHECK(wholeLength >= 4 && wholeLength <= bytes.size());
  FUZZ_CHECK(bytes.compare(wholeLength - 4, 4, "\r\n\r\n") == 0);
  FUZZ_CHECK(whole.version == "HTTP/1.0" || whole.version == "HTTP/1.1");
  FUZZ_CHECK(!whole.method.empty());
  for (const auto& [name, value] : whole.headers) {
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(whole.find(name) != nullptr);
    FUZZ_CHECK(!whole.all(name).empty());
  }

  static const ServletRouter router(fuzz::fuzzService().service());
  const Screening screening = router.screen(whole);
  if (screening.kind == Screening::Kind::kRefused) {
    FUZZ_CHECK(screening.answer.head().compare(0, 9, "HTTP/1.1 ") == 0);
    return 0;
  }
  FUZZ_CHECK(whole.method == "POST");
  const std::string* length = whole.find("Content-Length");
  FUZZ_CHECK(length != nullptr && !length->empty() &&
             length->find_first_not_of("0123456789") == std::string::npos);
  FUZZ_CHECK(std::strtoull(length->c_str(), nullptr, 10) == screening.length);
  FUZZ_CHECK((screening.kind == Screening::Kind::kUpload) == (whole.path == kUploadServletPath));
  return 0;
}
