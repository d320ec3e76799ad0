/*
 * Gunzips input through a Crypto++ Gunzip filter whose sink, a ForwardingSink, calls a lambda. The
 * lambda counts every plain byte into produced_ but hands on only those within maxLength_. put
 * cuts the input at 4096-byte boundaries counted from the start of the answer and checks the
 * length each time a piece fills. finish checks a partial last piece, ends the message, then
 * checks again. The first error is kept in error_ and makes every later put or finish return
 * false.
 */
#include "siteapi/answer_inflater.h"

#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>

#include <algorithm>

namespace vxa {

namespace {

constexpr char kTooLarge[] = "ERROR answer from server too large after decompression.";
constexpr char kUndecodable[] = "ERROR unable to decode answer from server: ";

// The end of the gzip filter chain: hands each output block on.
class ForwardingSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
 public:
  explicit ForwardingSink(std::function<void(const char*, size_t)> out) : out_(std::move(out)) {}
  size_t Put2(const CryptoPP::byte* data, size_t length, int, bool) override {
    if (length > 0) out_(reinterpret_cast<const char*>(data), length);
    // Returning 0 tells the filter chain the whole block was taken.
    return 0;
  }

 private:
  std::function<void(const char*, size_t)> out_;
};

}  // namespace

struct AnswerInflater::Gunzip {
  explicit Gunzip(std::function<void(const char*, size_t)> out) : filter(new ForwardingSink(std::move(out))) {}
  CryptoPP::Gunzip filter;
};

AnswerInflater::AnswerInflater(Output output, int64_t maxLength) : maxLength_(maxLength) {
  gunzip_ = std::make_unique<Gunzip>([this, output = std::move(output)](const char* data, size_t count) {
    // Bytes beyond the limit are counted, not handed on.
    const int64_t room = std::max<int64_t>(0, maxLength_ - produced_);
    produced_ += static_cast<int64_t>(count);
    if (room > 0) output(data, static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(count))));
  });
}

AnswerInflater::~AnswerInflater() = default;

bool AnswerInflater::checkLength() {
  if (produced_ <= maxLength_) return true;
  error_ = kTooLarge;
  return false;
}

bool AnswerInflater::putPiece(const char* data, size_t count) {
  try {
    gunzip_->filter.Put(reinterpret_cast<const CryptoPP::byte*>(data), count);
  } catch (const CryptoPP::Exception& e) {
    error_ = std::string(kUndecodable) + e.what();
    return false;
  }
  return true;
}

bool AnswerInflater::put(const char* data, size_t count) {
  if (!error_.empty()) return false;
  while (count > 0) {
    // A piece may be partly filled by an earlier call, e.g. with pieceFill_ at 4000 only 96 bytes
    // go in before the length check.
    const size_t n = std::min(count, kPiece - pieceFill_);
    if (!putPiece(data, n)) return false;
    data += n;
    count -= n;
    pieceFill_ += n;
    if (pieceFill_ == kPiece) {
      pieceFill_ = 0;
      if (!checkLength()) return false;
    }
  }
  return true;
}

bool AnswerInflater::finish() {
  if (!error_.empty()) return false;
  // The last, shorter piece is checked as a whole piece is.
  if (pieceFill_ > 0 && !checkLength()) return false;
  try {
    // MessageEnd flushes the decoder's last output and throws when the stream is incomplete or
    // invalid.
    gunzip_->filter.MessageEnd();
  } catch (const CryptoPP::Exception& e) {
    error_ = std::string(kUndecodable) + e.what();
    return false;
  }
  // The flush can produce more plain bytes, so the length is checked once more.
  return checkLength();
}

}  // namespace vxa
