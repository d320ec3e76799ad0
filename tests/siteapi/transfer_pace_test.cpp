// Each direction of an exchange keeps a pace (TransferLimits) on top of the
// time-out without progress: a server that answers, or takes the request,
// a byte now and then fails the exchange soon after the allowance, however
// long its pauses stay below the time-out; a slow but steady one completes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "scripted_server.h"
#include "siteapi/http_transport.h"
#include "socket_test_server.h"
#include "support/test_files.h"
#include "support/test_certificate.h"

namespace vxa {
namespace {

using namespace std::chrono_literals;
using test::httpAnswer;
using test::SocketTestServer;
using test::TestCertificate;
using test::TestConnection;
using Clock = std::chrono::steady_clock;

constexpr char kPath[] = "/servlet/viruraved.xmlsiteapi2.servlets.RPCXmlSiteApiServlet";
constexpr char kAnswerTooSlow[] = "ERROR, server too slow: the answer did not arrive in the time allowed";
constexpr char kSendTooSlow[] =
    "ERROR, server too slow: the request could not be sent in the time allowed";
// Longer than every pause of the servers below: only the pace can end an
// exchange with them.
constexpr auto kTimeout = 10s;
// A bound no exchange cut by its pace comes near: the pace cuts them off
// within two seconds, trickling would take minutes.
constexpr auto kGenerousBound = 8s;

const TestCertificate& certificate() {
  static const TestCertificate c = test::makeSelfSignedCertificate({"localhost"});
  return c;
}

// Writes each byte of text with a pause before it.
void trickle(TestConnection& c, const std::string& text, std::chrono::milliseconds pause) {
  for (char ch : text)
    if (!c.pause(pause) || !c.write(std::string(1, ch))) return;
}

// A body of `size` bytes made as it is read, so that large requests need no
// memory.
class GeneratedBody : public BodySource {
 public:
  explicit GeneratedBody(int64_t size) : size_(size) {}
  int64_t size() const override { return size_; }
  bool read(char* buf, size_t capacity, size_t* got) override {
    *got = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(capacity), size_ - done_));
    std::memset(buf, 'u', *got);
    done_ += static_cast<int64_t>(*got);
    return true;
  }

 private:
  int64_t size_;
  int64_t done_ = 0;
};

struct Outcome {
  bool ok = false;
  std::string body;
  std::string error;
  Clock::duration took{};
};

// Runs one exchange against `serve`, over plain TCP or TLS.
class PaceTest : public ::testing::TestWithParam<bool> {
 protected:
  bool tls() const { return GetParam(); }

  Outcome exchange(SocketTestServer::Handler serve, const TransferLimits& limits,
                   BodySource* requestBody = nullptr, int receiveBuffer = 0) {
    SocketTestServer server(std::move(serve), {tls() ? &certificate() : nullptr, receiveBuffer});
    HttpTransport t;
    if (tls()) {
      t.setHost("https://localhost:" + std::to_string(server.port()));
      const std::string ca = dir / "ca.pem";
      test::writeFile(ca, certificate().certificatePem);
      t.setCaFile(ca);
    } else {
      t.setHost(server.hostText());
    }
    t.setTimeout(kTimeout);
    t.setTransferLimits(limits);
    Outcome out;
    const auto start = Clock::now();
    MemoryBodySource small("request");
    MemoryBodySink sink(1 << 20);
    out.ok = t.post(kPath, requestBody ? *requestBody : small, "", nullptr, 512, sink, nullptr, 512);
    out.took = Clock::now() - start;
    out.body = sink.body();
    out.error = out.ok ? "" : t.errorText();
    return out;
  }

  test::TempDir dir;
};

TEST_P(PaceTest, ATricklingAnswerFailsSoonAfterTheAllowance) {
  const TransferLimits limits{1000, 1s};  // 1000 bytes per second after one second
  struct Case {
    const char* name;
    SocketTestServer::Handler serve;
  };
  const Case cases[] = {
      {"the whole answer, a byte every 1.5 s",
       [](TestConnection& c) {
         c.readRequest();
         trickle(c, httpAnswer("hello"), 1500ms);
       }},
      {"the head at once, then a body of 100000 announced bytes, a byte every 1.5 s",
       [](TestConnection& c) {
         c.readRequest();
         c.write("HTTP/1.0 200 OK\r\nContent-length: 100000\r\n\r\n");
         trickle(c, std::string(100000, 'b'), 1500ms);
       }},
      {"the whole answer at once, then a byte every 1.5 s instead of the close",
       [](TestConnection& c) {
         c.readRequest();
         c.write(httpAnswer("hello"));
         trickle(c, std::string(1000, 'x'), 1500ms);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = exchange(c.serve, limits);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, kAnswerTooSlow);
    EXPECT_LT(out.took, kGenerousBound);
  }
}

TEST_P(PaceTest, ASlowButSteadyAnswerCompletesLongAfterTheAllowance) {
  // 100 bytes every 50 ms, 4000 bytes in about two seconds: twice the
  // allowance, at twice the minimum rate.
  const std::string body(4000, 's');
  Outcome out = exchange(
      [&body](TestConnection& c) {
        c.readRequest();
        c.write("HTTP/1.0 200 OK\r\nContent-length: 4000\r\n\r\n");
        for (size_t i = 0; i < body.size(); i += 100)
          if (!c.pause(50ms) || !c.write(body.substr(i, 100))) return;
      },
      TransferLimits{1000, 1s});
  EXPECT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.body, body);
  EXPECT_GT(out.took, 1s) << "the answer must outlast the allowance to show the pace at work";
}

// The sending side: the server's receive buffer is small and the request
// far larger than every buffer on the way, so the client's sending waits
// for the server to take bytes.
TEST_P(PaceTest, ARequestTheServerTakesSlowlyFailsWhileASteadyOneCompletes) {
  constexpr int64_t size = 64 << 20;
  const TransferLimits limits{8 << 20, 1s};  // 8 MiB per second after one second
  {
    SCOPED_TRACE("a kilobyte every 500 ms");
    GeneratedBody request(size);
    Outcome out = exchange(
        [](TestConnection& c) {
          while (c.pause(500ms) && !c.read(1024).empty()) {
          }
        },
        limits, &request, 8192);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, kSendTooSlow);
    EXPECT_LT(out.took, kGenerousBound);
  }
  {
    SCOPED_TRACE("2 MiB every 100 ms");
    GeneratedBody request(size);
    Outcome out = exchange(
        [](TestConnection& c) {
          test::ScriptedRequest r = c.readRequest(0);
          int64_t taken = 0;
          while (taken < size && c.pause(100ms)) {
            for (int64_t chunk = 0; chunk < (2 << 20) && taken < size;) {
              std::string piece = c.read(65536);
              if (piece.empty()) return;
              chunk += static_cast<int64_t>(piece.size());
              taken += static_cast<int64_t>(piece.size());
            }
          }
          c.write(httpAnswer(std::to_string(taken)));
        },
        limits, &request, 8192);
    EXPECT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.body, std::to_string(size));
    EXPECT_GT(out.took, 1s) << "the request must outlast the allowance to show the pace at work";
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, PaceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Tls" : "Plain";
                         });

}  // namespace
}  // namespace vxa
