// Fuzzes the server's RPC and key servlets (SiteService::handleRpc and
// handleKeyRequest) with any bytes as the request body: plain request
// documents, bodies taken as encrypted, and everything else. The service
// holds one account with a live session (see fuzz_service.h). Checks that
// every answer (gunzipped when it came gzipped) is a well-formed XML
// document.

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_service.h"
#include "fuzz_support.h"
#include "server/gzip_codec.h"

namespace {

bool wellFormed(const std::string& answer) {
  pugi::xml_document doc;
  return doc.load_buffer(answer.data(), answer.size(), pugi::parse_default, pugi::encoding_utf8) &&
         doc.first_child();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vxa::fuzz::FuzzService& fuzz = vxa::fuzz::fuzzService();
  const std::string body =
      fuzz.withSession(std::string(reinterpret_cast<const char*>(data), size));

  const std::string answer = fuzz.service().handleRpc(body);
  // A body taken as encrypted (whole 64-byte blocks) is answered gzipped;
  // random blocks never decrypt, so that answer is not scrambled.
  std::string document = answer;
  if (answer.compare(0, 2, "\x1f\x8b") == 0) {
    std::string err;
    FUZZ_CHECK(vxa::gzipDecompress(answer, 1u << 20, document, err));
  }
  FUZZ_CHECK(wellFormed(document));

  const std::string keyAnswer = fuzz.service().handleKeyRequest(body);
  FUZZ_CHECK(wellFormed(keyAnswer));
  return 0;
}
