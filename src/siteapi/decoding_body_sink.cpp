/*
 * Routes each body piece either straight to the parser's feed() or, for an encrypted call, through
 * the scrambler and then the inflater, whose output callback feeds the parser. begin() starts the
 * parser. finish() ends inflation before it ends the parser's document. The first bytes of every
 * answer are also copied into head_ for earlyAnswer().
 */
#include "siteapi/decoding_body_sink.h"

#include <algorithm>

#include "siteapi/answer_inflater.h"
#include "siteapi/bean_xml_parser.h"

namespace vxa {

DecodingBodySink::DecodingBodySink(BeanXmlParser& parser, std::optional<std::string> callPassword,
                                   int64_t maxLength)
    : parser_(parser), maxLength_(maxLength) {
  if (callPassword) {
    scrambler_.emplace(std::move(*callPassword));
    inflater_ = std::make_unique<AnswerInflater>(
        [this](const char* data, size_t count) { parser_.feed(std::string_view(data, count)); }, maxLength);
  }
}

DecodingBodySink::~DecodingBodySink() = default;

bool DecodingBodySink::begin(int64_t announcedLength) {
  if (announcedLength > maxLength_) return false;
  // The plain length of an encrypted answer is not known beforehand.
  parser_.begin(inflater_ ? 0 : static_cast<size_t>(announcedLength));
  return true;
}

bool DecodingBodySink::write(const char* data, size_t count) {
  if (head_.size() < kEarlyAnswerLimit)
    head_.append(data, std::min(count, kEarlyAnswerLimit - head_.size()));
  received_ += count;
  if (!inflater_) {
    parser_.feed(std::string_view(data, count));
    return true;
  }
  // The piece is copied because the incoming data is const and the scrambler works in place.
  plain_.assign(data, count);
  scrambler_->apply(plain_.data(), plain_.size());
  inflater_->put(plain_.data(), plain_.size());  // a failure is reported by finish()
  return true;
}

std::string DecodingBodySink::failureText() const { return MemoryBodySink::kTooLargeText; }

bool DecodingBodySink::finish(std::string* error) {
  // A failed inflation returns before the parser is finished; the error text comes from the
  // inflater.
  if (inflater_ && !inflater_->finish()) {
    *error = inflater_->error();
    return false;
  }
  parser_.finish();
  return true;
}

}  // namespace vxa
