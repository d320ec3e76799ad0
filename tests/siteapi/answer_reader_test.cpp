// receiveAnswer on its own, over an in-memory stream: how the end of the
// stream, the size of the pieces it delivers and the sink's limit decide
// the result (the HTTP transport tests cover the head over real sockets).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "siteapi/http_transport.h"

namespace vxa {
namespace {

// receiveAnswer returns these texts exactly, and an empty string on success.
constexpr char kIncomplete[] = "ERROR incomplete response from server.";
constexpr char kTimedOut[] = "ERROR, timed out waiting for server";
constexpr char kTooLarge[] = "ERROR response from server too large.";

// Delivers the bytes at most `step` at a time, then `ending` on every call.
class MemoryStream : public ByteStream {
 public:
  // Each receive gives min(capacity, step, remaining) bytes. Once all bytes are out it returns
  // ending on every call with none delivered. largestAsk records the biggest capacity it was asked
  // for.
  MemoryStream(std::string bytes, size_t step, IoStatus ending)
      : bytes_(std::move(bytes)), step_(step), ending_(ending) {}
  IoStatus send(const char*, size_t, size_t* sent, const WaitLimit&) override {
    *sent = 0;
    return IoStatus::Failed;
  }
  IoStatus receive(char* buf, size_t capacity, size_t* got, const WaitLimit&) override {
    largestAsk = std::max(largestAsk, capacity);
    *got = 0;
    if (at_ == bytes_.size()) return ending_;
    *got = std::min({capacity, step_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, *got, buf);
    at_ += *got;
    return IoStatus::Done;
  }
  size_t largestAsk = 0;

 private:
  std::string bytes_;
  size_t step_;
  IoStatus ending_;
  size_t at_ = 0;
};

struct ReadCase {
  const char* name;
  std::string bytes;
  IoStatus ending;
  int64_t sinkLimit;
  std::string error;  // empty: success with `body`
  std::string body;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// The head announces a 5-byte body and a close after it, so "hello" is the whole body.
const std::string kHead = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\n";

class AnswerReaderTest : public ::testing::TestWithParam<ReadCase> {};

// Every case gives the same result whether the stream delivers one byte,
// seven bytes or everything at a time.
TEST_P(AnswerReaderTest, ResultDependsOnTheBytesNotOnTheirPieces) {
  const ReadCase& c = GetParam();
  // The stream delivers one byte, seven bytes, or more than the whole input, which gives
  // everything in one receive.
  for (size_t step : {size_t{1}, size_t{7}, c.bytes.size() + 1}) {
    MemoryStream stream(c.bytes, step, c.ending);
    TransferPace pace(TransferLimits{}, TransferPace::Clock::now());
    MemoryBodySink sink(c.sinkLimit);
    int64_t length = -1;
    const std::string error =
        receiveAnswer(stream, pace, std::chrono::seconds(60), sink, nullptr, 512, &length);
    EXPECT_EQ(error, c.error) << "step " << step;
    if (c.error.empty()) {
      EXPECT_EQ(sink.body(), c.body) << "step " << step;
      EXPECT_EQ(length, static_cast<int64_t>(c.body.size())) << "step " << step;
    }
  }
}

// With all 5 body bytes in, a close or a failure is success, but a time-out is an error even then.
// A failure after "hel" is incomplete. Bytes after the announced length are dropped. A length of 5
// fits a sink limit of 5 but not 4. Of two Content-Length headers, the later lower-case one
// counts. A zero length ends the answer even without the blank line.
INSTANTIATE_TEST_SUITE_P(
    Endings, AnswerReaderTest,
    ::testing::Values(
        ReadCase{"OrderlyClose", kHead + "hello", IoStatus::Closed, 100, "", "hello"},
        ReadCase{"BrokenAfterTheWholeBody", kHead + "hello", IoStatus::Failed, 100, "", "hello"},
        ReadCase{"BrokenInsideTheBody", kHead + "hel", IoStatus::Failed, 100, kIncomplete, ""},
        ReadCase{"TimeOutAfterTheWholeBody", kHead + "hello", IoStatus::TimedOut, 100, kTimedOut, ""},
        ReadCase{"TimeOutInsideTheHead", "HTTP/1.1 200 OK\r\nCont", IoStatus::TimedOut, 100,
                 kTimedOut, ""},
        ReadCase{"ExtraBytesDropped", kHead + "hello, and more", IoStatus::Closed, 100, "", "hello"},
        ReadCase{"LengthAtTheSinkLimit", kHead + "hello", IoStatus::Closed, 5, "", "hello"},
        ReadCase{"LengthBeyondTheSinkLimit", kHead + "hello", IoStatus::Closed, 4, kTooLarge, ""},
        ReadCase{"LastLengthHeaderCounts",
                 "HTTP/1.1 200 OK\r\nContent-Length: 9\r\ncontent-length: 2\r\n\r\nhi",
                 IoStatus::Closed, 100, "", "hi"},
        ReadCase{"ZeroLengthWithoutEmptyLine", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n",
                 IoStatus::Closed, 100, "", ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The stream could give 4096 bytes at once but is never asked for more than the piece size 250.
// The 1000-byte body therefore takes four pieces, reporting 25, 50, 75 and 100 percent.
TEST(AnswerReaderPiecesTest, ReadsTheBodyInPiecesOfAtMostThePieceSizeAndReportsProgress) {
  const std::string body(1000, 'b');
  MemoryStream stream("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body, 4096,
                      IoStatus::Closed);
  TransferPace pace(TransferLimits{}, TransferPace::Clock::now());
  MemoryBodySink sink(1 << 20);
  std::vector<int> progress;
  int64_t length = 0;
  EXPECT_EQ(receiveAnswer(stream, pace, std::chrono::seconds(60), sink,
                          [&](int p) { progress.push_back(p); }, 250, &length),
            "");
  EXPECT_EQ(sink.body(), body);
  EXPECT_EQ(stream.largestAsk, 250u);
  EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100}));
}

}  // namespace
}  // namespace vxa
