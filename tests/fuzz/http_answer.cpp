// Fuzzes the client transport's answer reader (receiveAnswer) over an
// in-memory stream: any bytes as the server's answer, delivered in pieces
// of a size the input picks, ending in an orderly close, a broken
// connection or a time-out, into a body sink with a size limit.
// Checks that a successful read gives exactly the announced number of
// body bytes, taken from right after the head's empty line, and that
// progress only rises and ends at 100.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "siteapi/http_transport.h"

namespace {

using namespace vxa;

// Hands out the answer bytes, at most `step` per receive, then the ending.
class ScriptedStream : public ByteStream {
 public:
  ScriptedStream(std::string bytes, size_t step, IoStatus ending)
      : bytes_(std::move(bytes)), step_(step), ending_(ending) {}

  IoStatus send(const char*, size_t, size_t* sent, const WaitLimit&) override {
    *sent = 0;
    return IoStatus::Failed;  // the reader never sends
  }
  IoStatus receive(char* buf, size_t capacity, size_t* got, const WaitLimit&) override {
    FUZZ_CHECK(capacity > 0);
    *got = 0;
    if (at_ == bytes_.size()) return ending_;  // again on every later call, as a socket
    *got = std::min({capacity, step_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, *got, buf);
    at_ += *got;
    return IoStatus::Done;
  }

 private:
  std::string bytes_;
  size_t step_;
  IoStatus ending_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int pieceSize = input.ConsumeIntegralInRange<int>(1, 4096);
  const size_t step = input.ConsumeIntegralInRange<size_t>(1, 1024);
  const int64_t maxLength = input.ConsumeIntegralInRange<int64_t>(0, HttpTransport::kDefaultMaxAnswerLength);
  const IoStatus ending =
      input.PickValueInArray({IoStatus::Closed, IoStatus::Failed, IoStatus::TimedOut});
  const std::string answer = input.ConsumeRemainingBytesAsString();

  ScriptedStream stream(answer, step, ending);
  // Limits far beyond the run's length: the clock never ends a read here.
  TransferPace pace(TransferLimits{1, std::chrono::hours(24)}, TransferPace::Clock::now());
  MemoryBodySink sink(maxLength);
  std::vector<int> progress;
  int64_t length = -1;
  const std::string error =
      receiveAnswer(stream, pace, std::chrono::hours(1), sink,
                    [&](int percent) { progress.push_back(percent); }, pieceSize, &length);

  for (size_t i = 0; i < progress.size(); ++i) {
    FUZZ_CHECK(progress[i] >= 0 && progress[i] <= 100);
    if (i > 0) FUZZ_CHECK(progress[i] >= progress[i - 1]);
  }
  if (!error.empty()) return 0;

  FUZZ_CHECK(ending != IoStatus::TimedOut);
  FUZZ_CHECK(length >= 0 && length <= maxLength);
  FUZZ_CHECK(!progress.empty() && progress.back() == 100);
  // The body starts right after the first empty line of the head.
  const size_t headEnd = answer.find("\r\n\r\n");
  const std::string rest = headEnd == std::string::npos ? std::string() : answer.substr(headEnd + 4);
  FUZZ_CHECK(rest.size() >= static_cast<size_t>(length));
  FUZZ_CHECK(sink.body() == rest.substr(0, static_cast<size_t>(length)));
  return 0;
}
