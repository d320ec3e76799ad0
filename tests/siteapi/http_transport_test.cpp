/*
 * Tests HttpTransport against a ScriptedServer, which records each request it gets and answers
 * with scripted chunks. Each test builds a server from a handler and points a transport at it by
 * its host text. It then calls post and checks the body, or the error text and status, along with
 * what the server recorded. The parameterised suite shows that the body is judged by its announced
 * Content-Length alone, whatever the status line says. The other tests cover progress callbacks,
 * name-lookup and connect failures, time-outs, request-head limits, the answer-size limit,
 * host:port parsing and a streaming sink.
 */
#include "siteapi/http_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_server.h"

namespace vxa {
namespace {

using test::httpAnswer;
using test::ScriptedReply;
using test::ScriptedRequest;
using test::ScriptedServer;

constexpr char kPath[] = "/servlet/viruraved.xmlsiteapi2.servlets.RPCXmlSiteApiServlet";
constexpr char kIncomplete[] = "ERROR incomplete response from server.";

// The handler captures the chunks by value, so it keeps its own copy after replyWith returns and
// gives the same reply to every request; holdOpen keeps the connection open after the last chunk,
// which ServerThatNeverClosesEndsInTimeOut relies on.
ScriptedServer::Handler replyWith(std::vector<std::string> chunks, bool holdOpen = false) {
  return [chunks, holdOpen](const ScriptedRequest&) {
    ScriptedReply r;
    r.chunks = chunks;
    r.holdOpen = holdOpen;
    return r;
  };
}

// The 20-second time-out bounds each post, so a failing test ends instead of hanging; the
// transport is returned with the host and time-out already set.
HttpTransport transportFor(const ScriptedServer& server) {
  HttpTransport t;
  t.setHost(server.hostText());
  t.setTimeout(std::chrono::seconds(20));
  return t;
}

TEST(HttpTransportTest, SendsTheExactRequestHeadAndBody) {
  ScriptedServer server(replyWith({httpAnswer("ok")}));
  HttpTransport t = transportFor(server);
  // The expected Content-Length of 6 is the size of "<doc/>", and the third argument becomes the
  // From line of the head.
  auto body = t.post(kPath, "<doc/>", "user@example.com");
  ASSERT_TRUE(body) << t.errorText();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].head,
            "POST /servlet/viruraved.xmlsiteapi2.servlets.RPCXmlSiteApiServlet HTTP/1.0\r\n"
            "Content-Length: 6\r\n"
            "From: user@example.com\r\n"
            "User-Agent: VXA/4.1 Tarvo_POSIX_C++_SDK/4.1\r\n\r\n");
  EXPECT_EQ(requests[0].body, "<doc/>");
  // A successful post on a fresh transport leaves status 0 and an empty error text; the later test
  // shows a success does not reset them after a failure.
  EXPECT_EQ(t.status(), 0);
  EXPECT_EQ(t.errorText(), "");
}

// One server answer, written as these chunks in order; when ok is false, expected holds the error
// text and the failed post must also leave status 8.
struct AnswerCase {
  const char* name;
  std::vector<std::string> chunks;
  bool ok;
  std::string expected;  // the body, or the error text
};

// gtest prints a failing case by its name instead of dumping its fields.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class HttpTransportAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(HttpTransportAnswerTest, JudgesTheAnswerByContentLengthAlone) {
  const AnswerCase& c = GetParam();
  ScriptedServer server(replyWith(c.chunks));
  HttpTransport t = transportFor(server);
  auto body = t.post(kPath, "x", "");
  if (c.ok) {
    ASSERT_TRUE(body) << t.errorText();
    EXPECT_EQ(*body, c.expected);
    // receivedLength counts body bytes only, so it equals the expected body size and not the bytes
    // of the head.
    EXPECT_EQ(t.receivedLength(), static_cast<int64_t>(c.expected.size()));
    EXPECT_EQ(t.status(), 0);
  } else {
    EXPECT_FALSE(body);
    EXPECT_EQ(t.errorText(), c.expected);
    EXPECT_EQ(t.status(), 8);
  }
}

// 11 + 1000 + 2 = 1013 bytes, longer than the head lines the transport keeps whole.
const std::string kLongLine = "X-Padding: " + std::string(1000, 'p') + "\r\n";

// The last argument names each instance after its case, so case names must stay letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpTransportAnswerTest,
    ::testing::Values(
        AnswerCase{"ErrorStatusWithFullBody",
                   {httpAnswer("<oops/>", "HTTP/1.0 500 Internal Server Error")}, true, "<oops/>"},
        AnswerCase{"HeaderInCapitals", {httpAnswer("abc", "HTTP/1.0 200 OK", "CONTENT-LENGTH")},
                   true, "abc"},
        AnswerCase{"HeaderInSmallLetters",
                   {httpAnswer("abc", "HTTP/1.0 200 OK", "content-length")}, true, "abc"},
        AnswerCase{"BlanksAndTabBeforeValue", {"HTTP/1.0 200 OK\r\nContent-length:\t  3\r\n\r\nabc"},
                   true, "abc"},
        AnswerCase{"MissingLengthWithBody", {"HTTP/1.0 200 OK\r\nContent-Type: x\r\n\r\nbody"},
                   false, kIncomplete},
        AnswerCase{"EarlyClose", {"HTTP/1.0 200 OK\r\nContent-length: 10\r\n\r\nhalf"}, false,
                   kIncomplete},
        AnswerCase{"CloseInsideHead", {"HTTP/1.0 200 OK\r\nContent-le"}, false, kIncomplete},
        AnswerCase{"NegativeLength", {"HTTP/1.0 200 OK\r\nContent-length: -5\r\n\r\n"}, false,
                   kIncomplete},
        AnswerCase{"ExcessBytesAreDropped",
                   {"HTTP/1.0 200 OK\r\nContent-length: 5\r\n\r\nhello", "EXTRA BYTES"}, true,
                   "hello"},
        AnswerCase{"LongHeadLinesAreCut",
                   {"HTTP/1.0 200 OK\r\n" + kLongLine + "Content-length: 2\r\n" + kLongLine +
                    "\r\nhi"},
                   true, "hi"},
        AnswerCase{"LengthInsideLongLineDoesNotCount",
                   {"HTTP/1.0 200 OK\r\nX: " + std::string(300, 'a') + "Content-length: 2\r\n\r\nhi"},
                   false, kIncomplete},
        AnswerCase{"BodyArrivesInManyPieces",
                   {"HTTP/1.0 200 OK\r\nContent-length: 12\r\n\r\n", "hello ", "world!"}, true,
                   "hello world!"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// With an empty body and a receive-progress callback, 100 is reported exactly once, and the c_str
// check shows the result is a terminated empty string.
TEST(HttpTransportTest, EmptyBodyWithProgressReportsOneHundredOnce) {
  ScriptedServer server(replyWith({httpAnswer("")}));
  HttpTransport t = transportFor(server);
  std::vector<int> reported;
  auto body = t.post(kPath, "x", "", nullptr, 512, [&](int p) { reported.push_back(p); }, 1500);
  ASSERT_TRUE(body) << t.errorText();
  EXPECT_EQ(*body, "");
  EXPECT_EQ(body->c_str()[0], '\0');
  EXPECT_EQ(reported, std::vector<int>{100});
}

TEST(HttpTransportTest, SendProgressOfThreeThousandBytesInPiecesOf1500) {
  ScriptedServer server(replyWith({httpAnswer("1")}));
  HttpTransport t = transportFor(server);
  std::vector<int> reported;
  std::string body(3000, 'b');
  // 3000 bytes sent in pieces of 1500 give one report per piece: 1500/3000 = 50, then 3000/3000 =
  // 100.
  ASSERT_TRUE(t.post(kPath, body, "", [&](int p) { reported.push_back(p); }, 1500));
  EXPECT_EQ(reported, (std::vector<int>{50, 100}));
  EXPECT_EQ(server.requests().at(0).body, body);
}

TEST(HttpTransportTest, EmptyBodyWithSendProgressReportsNothing) {
  ScriptedServer server(replyWith({httpAnswer("1")}));
  HttpTransport t = transportFor(server);
  std::vector<int> reported;
  // With no bytes to send, the send callback is never called, so not even 100 is reported.
  ASSERT_TRUE(t.post(kPath, "", "", [&](int p) { reported.push_back(p); }, 1500));
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(server.requests().at(0).body, "");
}

TEST(HttpTransportTest, ReceiveProgressRisesToOneHundred) {
  std::string payload(3000, 'r');
  // The head arrives alone and then the body arrives in two halves, so progress comes in more than
  // one step; the loop checks that each report is above the one before.
  ScriptedServer server(replyWith({"HTTP/1.0 200 OK\r\nContent-length: 3000\r\n\r\n",
                                   payload.substr(0, 1500), payload.substr(1500)}));
  HttpTransport t = transportFor(server);
  std::vector<int> reported;
  auto body = t.post(kPath, "x", "", nullptr, 512, [&](int p) { reported.push_back(p); }, 1500);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, payload);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 100);
  for (size_t i = 1; i < reported.size(); ++i) EXPECT_LT(reported[i - 1], reported[i]);
}

TEST(HttpTransportTest, ReceiveProgressEndsAtOneHundredEvenWhenShort) {
  // 5 of the 10 announced bytes arrive: 5/10 gives 50, and 100 is still reported when the server
  // closes, even though the post fails as incomplete.
  ScriptedServer server(replyWith({"HTTP/1.0 200 OK\r\nContent-length: 10\r\n\r\nabcde"}));
  HttpTransport t = transportFor(server);
  std::vector<int> reported;
  EXPECT_FALSE(t.post(kPath, "x", "", nullptr, 512, [&](int p) { reported.push_back(p); }, 1500));
  EXPECT_EQ(reported, (std::vector<int>{50, 100}));
  EXPECT_EQ(t.errorText(), kIncomplete);
}

// Names under .invalid are reserved so that they never resolve, so the failure comes from name
// lookup and no connection is tried.
TEST(HttpTransportTest, UnresolvableHostFailsBeforeAnySocket) {
  HttpTransport t;
  t.setHost("no-such-host.invalid");
  EXPECT_FALSE(t.post(kPath, "x", ""));
  EXPECT_EQ(t.errorText(), "ERROR, no such host");
  EXPECT_EQ(t.status(), 8);
}

TEST(HttpTransportTest, RefusedConnection) {
  uint16_t port;
  {
    // The server is destroyed at the end of this block, so nothing listens on its port and the
    // connect is refused; the expected text ends in a newline, unlike the other error texts.
    ScriptedServer closed(replyWith({}));
    port = closed.port();
  }  // nobody listens there any more
  HttpTransport t;
  t.setHost("127.0.0.1:" + std::to_string(port));
  EXPECT_FALSE(t.post(kPath, "x", ""));
  EXPECT_EQ(t.errorText(), "ERROR, Unable to connect to server\n");
}

TEST(HttpTransportTest, SilentServerEndsInTimeOut) {
  ScriptedServer server(replyWith({}));
  // A silent server accepts the connection but sends nothing, so with a 1-second time-out the post
  // gives up waiting.
  server.setSilent(true);
  HttpTransport t;
  t.setHost(server.hostText());
  t.setTimeout(std::chrono::seconds(1));
  EXPECT_FALSE(t.post(kPath, "x", ""));
  EXPECT_EQ(t.errorText(), "ERROR, timed out waiting for server");
  EXPECT_EQ(t.status(), 8);
}

TEST(HttpTransportTest, ServerThatNeverClosesEndsInTimeOut) {
  // The whole answer arrives but the connection stays open, and post still times out after 500 ms,
  // so a complete Content-Length alone does not end the read.
  ScriptedServer server(replyWith({httpAnswer("complete")}, /*holdOpen=*/true));
  HttpTransport t;
  t.setHost(server.hostText());
  t.setTimeout(std::chrono::milliseconds(500));
  EXPECT_FALSE(t.post(kPath, "x", ""));
  EXPECT_EQ(t.errorText(), "ERROR, timed out waiting for server");
}

TEST(HttpTransportTest, RefusesHeadsLongerThanTheirBuffer) {
  ScriptedServer server(replyWith({httpAnswer("ok")}));
  HttpTransport t = transportFor(server);
  // A 200-byte From value makes the head too long, and a From value holding CR LF would add a
  // header line, so both are refused before anything reaches the server, as requestCount of 0
  // shows.
  EXPECT_FALSE(t.post(kPath, "x", std::string(200, 'f')));
  EXPECT_EQ(t.errorText(), "ERROR request header too long");
  EXPECT_FALSE(t.post(kPath, "x", "me\r\nHost: elsewhere"));
  EXPECT_EQ(t.errorText(), "ERROR invalid request header");
  EXPECT_EQ(server.requestCount(), 0u);
  // Up to the limit the head goes out as it is.
  EXPECT_TRUE(t.post(kPath, "x", std::string(100, 'f')));
}

TEST(HttpTransportTest, ErrorTextSurvivesALaterSuccess) {
  ScriptedServer server(replyWith({httpAnswer("ok")}));
  HttpTransport t = transportFor(server);
  // A From value with a bare LF is refused as well; the successful post after it leaves that error
  // text and status 8 in place, so they are meaningful only after a failed post.
  EXPECT_FALSE(t.post(kPath, "x", "a\nb"));
  ASSERT_TRUE(t.post(kPath, "x", ""));
  EXPECT_EQ(t.errorText(), "ERROR invalid request header");
  EXPECT_EQ(t.status(), 8);
}

TEST(HttpTransportTest, AnnouncedLengthAboveTheLimitIsRefused) {
  // 2000000000 is above 1 << 20 = 1048576, so the post is refused on the announced length,
  // although only two body bytes follow.
  ScriptedServer server(replyWith({"HTTP/1.0 200 OK\r\nContent-length: 2000000000\r\n\r\nab"}));
  HttpTransport t = transportFor(server);
  t.setMaxAnswerLength(1 << 20);
  EXPECT_FALSE(t.post(kPath, "x", ""));
  EXPECT_EQ(t.errorText(), "ERROR response from server too large.");
}

TEST(HttpTransportTest, HostTextMayCarryAPort) {
  HttpTransport t;
  t.setHost("127.0.0.1:8123");
  EXPECT_EQ(t.host(), "127.0.0.1");
  EXPECT_EQ(t.port(), 8123);
  t.setHost("localhost");
  EXPECT_EQ(t.host(), "localhost");
  EXPECT_EQ(t.port(), 80);
  // 99999 is above 65535, so ":99999" is not taken as a port; the host stays "localhost:99999",
  // the port stays 80, and the name lookup then fails.
  t.setHost("localhost:99999");  // not a port: the whole text stays the host
  EXPECT_EQ(t.port(), 80);
  EXPECT_FALSE(t.post(kPath, "x", ""));
  EXPECT_EQ(t.errorText(), "ERROR, no such host");
}

// A sink that records what it was given, to prove nothing beyond the
// announced length reaches it.
class RecordingSink : public BodySink {
 public:
  // Keeps the announced length; the starting value of -1 shows whether begin was ever called.
  bool begin(int64_t length) override {
    announced = length;
    return true;
  }
  bool write(const char* data, size_t count) override {
    bytes.append(data, count);
    return true;
  }
  // The sink never refuses a write, so this text never appears in a check.
  std::string failureText() const override { return "unused"; }
  int64_t announced = -1;
  std::string bytes;
};

TEST(HttpTransportTest, StreamingSinkNeverSeesBytesBeyondTheLength) {
  // Ten body bytes follow a Content-length of 4, so the sink must get begin(4) and only "0123",
  // with the six extra bytes dropped before any write.
  ScriptedServer server(replyWith({"HTTP/1.0 200 OK\r\nContent-length: 4\r\n\r\n0123456789"}));
  HttpTransport t = transportFor(server);
  MemoryBodySource source("request");
  RecordingSink sink;
  ASSERT_TRUE(t.post(kPath, source, "", nullptr, 512, sink, nullptr, 3));
  EXPECT_EQ(sink.announced, 4);
  EXPECT_EQ(sink.bytes, "0123");
}

}  // namespace
}  // namespace vxa
