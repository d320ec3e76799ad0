// Fuzzes the server's encrypted RPC path: the input becomes an encrypted
// request body as the client makes it (PayloadCodec, with the public half
// of the fixed test key that the service holds), so that every input gets
// through the decryption to the server's gunzip, request reader and
// methods. The first input byte chooses what the rest is: odd, a request
// document that is gzipped first (placeholders as in fuzz_service.h);
// even, the gzip stream itself. Checks that the client can read every
// answer: unscrambled with the call password the server took from the
// request, it gunzips to a well-formed XML document.

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_service.h"
#include "fuzz_support.h"
#include "server/gzip_codec.h"
#include "server/request_document.h"
#include "server/scrambler.h"
#include "server/server_key.h"
#include "siteapi/payload_codec.h"

namespace {

using namespace vxa;

const PayloadCodec& clientCodec() {
  static const PayloadCodec codec = [] {
    PayloadCodec c(std::string("site"));
    FUZZ_CHECK(c.setServerKey(test::kTestKeyModulus, test::kTestKeyExponent));
    return c;
  }();
  return codec;
}

// The call password the server scrambles its answer with: the
// "generatedPassword" of whatever it read of the request.
std::string callPassword(const std::string& compressed) {
  std::string text, err;
  if (!gzipDecompress(compressed, ServerConfig().maxRpcDocument, text, err)) return {};
  RequestDocument request;
  request.parse(text, err);
  const RequestMember* password = request.find("generatedPassword");
  return password ? password->value : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::FuzzService& fuzz = fuzz::fuzzService();
  const bool document = (data[0] & 1) != 0;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string compressed =
      document ? PayloadCodec::compressRequest(fuzz.withSession(std::move(rest))) : rest;
  // Longer bodies are refused before any block is decrypted.
  constexpr size_t kMaxCompressed =
      ServerKey::kMaxEncryptedBytes / ServerKey::kBlockBytes * ServerKey::kPieceBytes;
  if (compressed.empty() || compressed.size() > kMaxCompressed) return 0;

  const std::optional<std::string> body = clientCodec().encryptRequest(compressed);
  FUZZ_CHECK(body.has_value());
  const std::string answer = fuzz.service().handleRpc(*body);

  // The XOR undoes itself. (The client's class of the same name cannot
  // share a file with the server's headers.)
  std::string unscrambled = answer;
  Scrambler(callPassword(compressed)).apply(unscrambled);
  std::string text, err;
  FUZZ_CHECK(PayloadCodec::decompressAnswer(unscrambled, int64_t{1} << 24, &text, &err));
  pugi::xml_document doc;
  FUZZ_CHECK(doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8));
  FUZZ_CHECK(doc.first_child());
  return 0;
}
