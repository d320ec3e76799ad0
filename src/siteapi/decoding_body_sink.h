#pragma once
// DecodingBodySink: hands an RPC answer to a bean parser as it arrives, so
// that the answer text is never held whole. The answer of an encrypted call
// is unscrambled with the call's password and gunzipped on the way.
//
// It keeps the outcome the same as decoding the whole answer after the
// exchange: an answer that does not decode is still read to its end and
// reported by finish(), so a failed exchange reports the transport's error
// as before. The first bytes are kept as they came, for a refusal the
// server sent before it had read the whole request (earlyAnswer()).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "siteapi/body_sink.h"
#include "siteapi/scramble_buffer.h"

namespace vxa {

class AnswerInflater;
class BeanXmlParser;

class DecodingBodySink : public BodySink {
 public:
  // Longest answer kept as it came for earlyAnswer().
  static constexpr size_t kEarlyAnswerLimit = 64 * 1024;

  // callPassword: given for an encrypted call. maxLength: the longest
  // answer accepted, announced or (encrypted) after decompression.
  DecodingBodySink(BeanXmlParser& parser, std::optional<std::string> callPassword, int64_t maxLength);
  ~DecodingBodySink() override;

  bool begin(int64_t announcedLength) override;
  bool write(const char* data, size_t count) override;
  std::string failureText() const override;

  // After a successful exchange: ends the document. False, with *error,
  // when an encrypted answer did not unscramble and gunzip within the limit.
  bool finish(std::string* error);
  // The whole answer as it came, when it was not longer than
  // kEarlyAnswerLimit.
  const std::string* earlyAnswer() const { return received_ <= kEarlyAnswerLimit ? &head_ : nullptr; }

 private:
  BeanXmlParser& parser_;
  int64_t maxLength_;
  std::optional<Scrambler> scrambler_;
  std::unique_ptr<AnswerInflater> inflater_;
  std::string plain_;  // one unscrambled piece
  std::string head_;
  size_t received_ = 0;
};

}  // namespace vxa
