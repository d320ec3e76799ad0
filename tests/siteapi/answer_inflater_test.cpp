// AnswerInflater fed an answer in pieces of any size gives the bytes and the
// error text that PayloadCodec::decompressAnswer gives for the whole answer.

#include "siteapi/answer_inflater.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "siteapi/payload_codec.h"

namespace vxa {
namespace {

// The fixed seed 5 makes the text identical on every run. About 300000 bytes of member-like lines
// compress to a stream long enough to span many pieces.
std::string sampleText() {
  std::mt19937 gen(5);
  std::string text;
  while (text.size() < 300000) text += "<member><name>n" + std::to_string(gen() % 1000) + "</name></member>\n";
  return text;
}

struct Outcome {
  bool ok;
  std::string bytes;
  std::string error;
};

Outcome whole(const std::string& gz, int64_t maxLength) {
  Outcome o;
  o.ok = PayloadCodec::decompressAnswer(gz, maxLength, &o.bytes, &o.error);
  return o;
}

// Pieces are fed in order, and feeding stops at the first put that fails. The result is ok only if
// every put and finish succeed; the error text is taken in every case so failures can be compared
// too.
Outcome inPieces(const std::string& gz, int64_t maxLength, size_t piece) {
  Outcome o;
  AnswerInflater inflater([&](const char* data, size_t count) { o.bytes.append(data, count); }, maxLength);
  bool ok = true;
  for (size_t pos = 0; pos < gz.size() && ok; pos += piece) ok = inflater.put(gz.data() + pos, std::min(piece, gz.size() - pos));
  o.ok = ok && inflater.finish();
  o.error = inflater.error();
  return o;
}

TEST(AnswerInflaterTest, PiecesGiveWhatTheWholeAnswerGives) {
  const std::string text = sampleText();
  const std::string gz = PayloadCodec::compressRequest(text);
  std::string corrupt = gz;
  // Flipping bits of the middle byte damages the stream partway through, after some valid output
  // has been produced.
  corrupt[gz.size() / 2] ^= 0x55;
  struct Case {
    const char* what;
    std::string input;
    int64_t maxLength;
  };
  const Case cases[] = {
      {"whole", gz, 1 << 30},
      {"exactly the limit", gz, static_cast<int64_t>(text.size())},
      {"one byte over the limit", gz, static_cast<int64_t>(text.size()) - 1},
      {"far over the limit", gz, 1000},
      {"cut in the middle", gz.substr(0, gz.size() / 2), 1 << 30},
      {"a byte changed", corrupt, 1 << 30},
      {"not gzip", "this is no gzip stream at all", 1 << 30},
      {"empty", "", 1 << 30},
  };
  for (const Case& c : cases) {
    const Outcome expected = whole(c.input, c.maxLength);
    // The piece sizes run from one byte up to more than the whole input, which sends everything in
    // a single put.
    for (size_t piece : {size_t{1}, size_t{1000}, size_t{4096}, size_t{5000}, c.input.size() + 1}) {
      const Outcome got = inPieces(c.input, c.maxLength, piece);
      EXPECT_EQ(got.ok, expected.ok) << c.what << ", pieces of " << piece;
      EXPECT_EQ(got.error, expected.error) << c.what << ", pieces of " << piece;
      if (expected.ok) {
        // Bytes are compared only when the whole answer succeeds, since a failing one may have
        // handed on part of its output.
        EXPECT_TRUE(got.bytes == expected.bytes) << c.what << ", pieces of " << piece;
      }
    }
  }
  // The table covers success and each failure.
  EXPECT_TRUE(whole(gz, 1 << 30).ok);
  EXPECT_EQ(whole(gz, 1 << 30).bytes, text);
  EXPECT_EQ(whole(gz, 1000).error, "ERROR answer from server too large after decompression.");
  EXPECT_EQ(whole(corrupt, 1 << 30).error.rfind("ERROR unable to decode answer from server: ", 0), 0u);
}

TEST(AnswerInflaterTest, NothingBeyondTheLimitIsHandedOn) {
  const std::string text = sampleText();
  const std::string gz = PayloadCodec::compressRequest(text);
  size_t handedOn = 0;
  // With a limit of 50000 output bytes, exactly that many reach the callback. The put that crosses
  // the limit fails, and finish stays failed.
  AnswerInflater inflater([&](const char*, size_t count) { handedOn += count; }, 50000);
  EXPECT_FALSE(inflater.put(gz.data(), gz.size()));
  EXPECT_FALSE(inflater.finish());
  EXPECT_EQ(handedOn, 50000u);
}

}  // namespace
}  // namespace vxa
