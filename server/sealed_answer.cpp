/*
 * Gzips an answer, then scrambles the compressed bytes with the call password; an empty password
 * leaves them only gzipped.
 */
#include "server/sealed_answer.h"

#include "server/gzip_codec.h"
#include "server/scrambler.h"

namespace vxa {

std::string sealedAnswer(const std::string& text, const std::string& callPassword) {
  std::string out = gzipCompress(text);
  Scrambler(callPassword).apply(out);
  return out;
}

}  // namespace vxa
