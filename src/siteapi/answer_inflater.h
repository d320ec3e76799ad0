#pragma once
// AnswerInflater: gunzips an encrypted call's answer (once unscrambled) as
// it arrives, handing the plain bytes on as they come out. The input is fed
// to the gzip decoder in pieces of 4096 bytes counted from the start of the
// answer, and the plain length is checked after each piece, so the outcome
// never depends on how the answer was cut on its way.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vxa {

class AnswerInflater {
 public:
  using Output = std::function<void(const char* data, size_t count)>;

  // maxLength: the most plain bytes accepted.
  AnswerInflater(Output output, int64_t maxLength);
  ~AnswerInflater();
  AnswerInflater(const AnswerInflater&) = delete;
  AnswerInflater& operator=(const AnswerInflater&) = delete;

  // False once the bytes so far are no valid gzip stream or inflate beyond
  // maxLength (error() tells which); everything after that is ignored.
  bool put(const char* data, size_t count);
  // The end of the answer: false as put() is, or when the stream is cut.
  bool finish();
  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kPiece = 4096;
  struct Gunzip;
  bool putPiece(const char* data, size_t count);
  bool checkLength();

  std::unique_ptr<Gunzip> gunzip_;
  int64_t maxLength_;
  int64_t produced_ = 0;
  size_t pieceFill_ = 0;  // input bytes of the current 4096-byte piece so far
  std::string error_;
};

}  // namespace vxa
