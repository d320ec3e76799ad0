// The HTTP listener over raw loopback sockets, with requests made exactly
// as the engine's transport makes them (no Host, no Content-Type).

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/unique_fd.h"
#include "raw_http.h"
#include "server/http_listener.h"
#include "server/http_request_head.h"
#include "service_fixture.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

// Fixture that runs an HttpListener over the fixture's service on its own thread, bound to a
// kernel-chosen loopback port, once for each store parameter. Several tests change config_ fields
// after SetUp has started the listener and count on the new limits holding for the connections
// they open afterwards.
class Listener : public StoreParameterised<ServiceFixture> {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // These limits are what OversizedBodiesAreRefusedBeforeTheyAreSent probes: 64 * 1024 + 1 is
    // one byte over the RPC limit of 65536, and (8 << 20) + 33 is a 32-byte ticket plus one byte
    // more than 8 MiB.
    config_.maxRpcBody = 64 * 1024;
    config_.maxUploadBytes = 8u << 20;
    addAccount("alice", "secret", 64 << 20);
    listener_ = std::make_unique<HttpListener>(*service_);
    std::string err;
    // Port 0 lets the kernel pick a free port; every request below reads it back through port().
    ASSERT_TRUE(listener_->bind("127.0.0.1", 0, err)) << err;
    // run() blocks on the serving thread until stop() is called in TearDown.
    serving_ = std::thread([this] { listener_->run(); });
  }
  void TearDown() override {
    // stop() must come before join(), or join would wait forever on the blocking run().
    listener_->stop();
    serving_.join();
    ServiceFixture::TearDown();
  }

  // When a login is given, its session id goes in as the first argument, ahead of the method's own
  // arguments.
  RawAnswer rpc(const std::string& method, std::vector<Arg> args, const Login* as = nullptr) {
    if (as != nullptr) args.insert(args.begin(), S("sessionid", as->session));
    return rawPost(listener_->port(), kRpcServletPath, requestText(method, beanFor(method), args));
  }

  // Logs in over HTTP rather than through the service, so the session is created by a request the
  // listener has served.
  Login httpLogin() {
    AnswerView a(rpc("loginUser", {S("userLoginid", "alice"), S("userPassword", "secret")}).body);
    return {a.value("sessionid"), a.value("machineid")};
  }

  std::unique_ptr<HttpListener> listener_;
  std::thread serving_;
};

VXA_ON_EVERY_STORE(Listener);

// Three different answers (a key, a refused login and a node list) must each announce a
// Content-Length equal to the body bytes that actually arrive before the close.
TEST_P(Listener, AnswersCarryContentLengthAndEndWithTheConnection) {
  RawAnswer key = rawPost(listener_->port(), kKeyServletPath, keyRequestText());
  ASSERT_TRUE(key.ok);
  ASSERT_TRUE(key.hasContentLength) << key.head;
  EXPECT_EQ(key.contentLength, static_cast<long long>(key.body.size()));
  EXPECT_THAT(AnswerView(key.body).value("publicKey"), HasSubstr(" 17"));

  RawAnswer refused = rpc("loginUser", {S("userLoginid", "alice"), S("userPassword", "bad")});
  ASSERT_TRUE(refused.ok);
  EXPECT_EQ(refused.contentLength, static_cast<long long>(refused.body.size()));
  EXPECT_EQ(AnswerView(refused.body).message(), "Invalid Password");

  Login alice = httpLogin();
  // A session id from a real login is 32 characters; the other tests use the same length check to
  // show the listener is still serving.
  ASSERT_EQ(alice.session.size(), 32u);
  RawAnswer tree = rpc("getChildNodes", {I("fid", 0)}, &alice);
  ASSERT_TRUE(tree.ok);
  // The root, fid 0, has one child; other tests take that child's fid as the folder they work in.
  EXPECT_EQ(AnswerView(tree.body).arrayLength(), 1);
}

// Sends a second request only after the first answer has fully arrived, then checks that nothing
// but the first answer ever comes back.
TEST_P(Listener, SecondRequestOnTheSameConnectionIsNeverServed) {
  const std::string body = keyRequestText();
  const std::string request = std::string("POST ") + kKeyServletPath +
                              " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nFrom: \r\n\r\n" + body;
  int fd = connectLoopback(listener_->port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // Read the first answer completely, then ask again on the same socket.
  std::string received;
  char buffer[4096];
  for (;;) {
    RawAnswer so_far = splitAnswer(received);
    // The loop stops once the head is parsed and the body has reached its announced length, so no
    // read waits on bytes that will never come.
    if (so_far.hasContentLength && static_cast<long long>(so_far.body.size()) >= so_far.contentLength) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // A close or error before the first answer is complete fails the test here.
    ASSERT_GT(n, 0);
    received.append(buffer, static_cast<std::size_t>(n));
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string rest;
  // Waits, bounded, for the server to close the socket, collecting anything it sends after the
  // first answer.
  EXPECT_TRUE(readUntilClosed(fd, rest, 20000));
  ::close(fd);
  // The search starts at offset 1 to skip the first status line at offset 0; any further "HTTP/1."
  // would be the start of a second answer.
  EXPECT_EQ((received + rest).find("HTTP/1.", 1), std::string::npos) << received + rest;
}

// A 3 MiB file and an empty one each go up as ticket plus bytes and come back by request id, and
// that id works only once.
TEST_P(Listener, FilesStreamBothWaysOverHttp) {
  Login alice = httpLogin();
  int32_t top = std::atoi(AnswerView(rpc("getChildNodes", {I("fid", 0)}, &alice).body).nodes()[0].at("fid").c_str());
  std::string content(3u << 20, '\0');
  // The bytes vary with i and include zeros, starting with content[0] = 0. For example, i = 1
  // gives 7919 >> 3 = 989, which is stored as its low byte 221.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 3);
  // The empty string covers a zero-length upload and a download whose Content-Length is 0.
  for (const std::string& bytes : {content, std::string()}) {
    SCOPED_TRACE(bytes.size());
    std::string name = "file" + std::to_string(bytes.size());
    std::string ticket = AnswerView(rpc("publishFile", {S("teamroomFileName", name), I("parentFid", top),
                                                        B("versionPublish", false)},
                                        &alice)
                                        .body)
                             .value("ticket");
    // The upload body is the ticket immediately followed by the file bytes, with no separator; the
    // answer body is the new fid as text.
    RawAnswer up = rawPost(listener_->port(), kUploadServletPath, ticket + bytes);
    ASSERT_TRUE(up.ok);
    // atoi turns an "EXCEPTION ..." answer into 0, so the ASSERT_GT below catches a refused
    // upload.
    int32_t fid = std::atoi(up.body.c_str());
    ASSERT_GT(fid, 0) << up.body;
    std::string id = AnswerView(rpc("retrieveFile", {I("version", 0), I("fid", fid)}, &alice).body)
                         .value("requestID");
    RawAnswer down = rawPost(listener_->port(), kDownloadServletPath, id);
    ASSERT_TRUE(down.ok);
    ASSERT_TRUE(down.hasContentLength) << down.head;
    EXPECT_EQ(down.contentLength, static_cast<long long>(bytes.size()));
    // EXPECT_TRUE on == keeps a failure from printing two 3 MiB strings.
    EXPECT_TRUE(down.body == bytes);
    RawAnswer again = rawPost(listener_->port(), kDownloadServletPath, id);
    // A request id is consumed by its first download; a second one is refused.
    EXPECT_EQ(again.body, "EXCEPTION Invalid or expired request identifier");
  }
}

// A long node list is written as it is sent, in several blocks; its
// Content-Length still announces exactly the bytes that come.
TEST_P(Listener, LongNodeListsArriveWholeWithTheirLength) {
  // Two hundred folders with angle brackets in their names make each node list longer than 400
  // KiB, which is long enough that it is written in several blocks.
  Login alice = httpLogin();
  int32_t top = std::atoi(AnswerView(rpc("getChildNodes", {I("fid", 0)}, &alice).body).nodes()[0].at("fid").c_str());
  for (int i = 0; i < 200; ++i) {
    // An empty message means the folder was created.
    ASSERT_EQ(call("createFolder", {S("folderName", "folder <" + std::to_string(i) + ">"), I("parentFid", top)}, &alice)
                  .message(),
              "");
  }
  // The session id is placed in the arguments directly, because this test builds the request text
  // itself instead of using rpc().
  const std::vector<Arg> args = {S("sessionid", alice.session), I("fid", top), B("light", false)};
  for (const char* method : {"getDescendantNodes", "getChildNodes"}) {
    SCOPED_TRACE(method);
    const std::string request = requestText(method, beanFor(method), args);
    RawAnswer answer = rawPost(listener_->port(), kRpcServletPath, request);
    ASSERT_TRUE(answer.ok);
    ASSERT_TRUE(answer.hasContentLength) << answer.head;
    // 400u << 10 is 409600 bytes.
    EXPECT_GT(answer.body.size(), 400u << 10);
    EXPECT_EQ(answer.contentLength, static_cast<long long>(answer.body.size()));
    EXPECT_THAT(answer.head, HasSubstr("Content-Type: text/xml"));
    // The listener's body must match, byte for byte, what the service answers to the same request
    // text when called in-process.
    EXPECT_EQ(answer.body, service_->handleRpc(request));
    EXPECT_EQ(AnswerView(answer.body).arrayLength(), 200);
  }
}

// Each case sends only a head announcing too large a body, so the refusal has to come without the
// listener waiting for a body that is never sent.
TEST_P(Listener, OversizedBodiesAreRefusedBeforeTheyAreSent) {
  struct Case {
    const char* path;
    // Written into the Content-Length header; no body bytes follow the head.
    unsigned long long announced;
    std::string expected;
  } cases[] = {
      {kRpcServletPath, 64 * 1024 + 1, "exceeds the limit of 65536 bytes"},
      {kKeyServletPath, 1ull << 30, "exceeds the limit"},
      {kDownloadServletPath, 1ull << 20, "EXCEPTION Request body of"},
      {kUploadServletPath, (8ull << 20) + 33, "EXCEPTION Request body of"},
      {kUploadServletPath, 1ull << 50, "EXCEPTION Request body of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Only the head goes out: the answer must come without the body.
    RawAnswer a = rawExchange(listener_->port(),
                              std::string("POST ") + c.path + " HTTP/1.0\r\nContent-Length: " +
                                  std::to_string(c.announced) + "\r\nFrom: alice\r\n\r\n");
    ASSERT_TRUE(a.ok);
    // Refusals also carry a Content-Length, as every other answer does.
    EXPECT_TRUE(a.hasContentLength);
    EXPECT_THAT(a.body, HasSubstr(c.expected));
  }
}

// Unknown paths, other methods, a missing Content-Length, chunked bodies and encoded or multipart
// bodies are all refused, and afterwards a normal login still works.
TEST_P(Listener, OtherRequestsAreTurnedAway) {
  // Shared first line for the cases that reach the RPC path with a bad head.
  const std::string rpcHead = std::string("POST ") + kRpcServletPath + " HTTP/1.0\r\n";
  struct Case {
    std::string name, request, expected;
  } cases[] = {
      {"unknown path", "POST /servlet/Other HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", " 404 "},
      {"GET", std::string("GET ") + kRpcServletPath + " HTTP/1.0\r\n\r\n", " 405 "},
      {"no length", rpcHead + "\r\n<newobject/>", "Content-Length"},
      {"chunked", rpcHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "Content-Length"},
      {"gzip encoded", rpcHead + "Content-Length: 4\r\nContent-Encoding: gzip\r\n\r\nabcd", "plain body"},
      {"multipart", rpcHead + "Content-Length: 4\r\nContent-Type: multipart/form-data; boundary=x\r\n\r\nabcd",
       "plain body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawAnswer a = rawExchange(listener_->port(), c.request);
    ASSERT_TRUE(a.ok);
    EXPECT_THAT(a.head + a.body, HasSubstr(c.expected));
  }
  // The listener still serves after all of them.
  EXPECT_EQ(httpLogin().session.size(), 32u);
}

// The bytes every client has read from this server, head and body: the
// listener's own HTTP handling must not change them.
TEST_P(Listener, AnswersKeepTheirExactBytes) {
  // Compares whole byte streams up to the close, including status line, header order and body, for
  // refusals, malformed heads and ordinary answers.
  Login alice = httpLogin();
  int32_t top = std::atoi(AnswerView(rpc("getChildNodes", {I("fid", 0)}, &alice).body).nodes()[0].at("fid").c_str());
  std::string ticket = AnswerView(rpc("publishFile", {S("teamroomFileName", "empty"), I("parentFid", top),
                                                      B("versionPublish", false)},
                                      &alice)
                                      .body)
                           .value("ticket");
  // An upload of the ticket alone creates an empty file, whose download is the last case below.
  const int32_t empty = std::atoi(rawPost(listener_->port(), kUploadServletPath, ticket).body.c_str());
  ASSERT_GT(empty, 0);
  const std::string emptyId =
      AnswerView(rpc("retrieveFile", {I("version", 0), I("fid", empty)}, &alice).body).value("requestID");
  // The key answer is fetched once here and expected unchanged in the three cases that ask for it
  // again.
  const std::string key = rawPost(listener_->port(), kKeyServletPath, keyRequestText()).body;
  const std::string rpcLine = std::string("POST ") + kRpcServletPath + " HTTP/1.0\r\n";
  // Shared prefix of every 200 answer; each case appends the length and the rest.
  const std::string ok = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: ";
  struct Case {
    std::string name, request, answer;
  } cases[] = {
      {"unknown path", "POST /servlet/Other HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 16\r\nContent-Type: text/plain\r\n\r\n"
       "No such servlet\n"},
      {"GET", std::string("GET ") + kRpcServletPath + " HTTP/1.0\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\nContent-Length: 25\r\nContent-Type: text/plain\r\n"
       "\r\nOnly POST is served here\n"},
      {"HEAD", std::string("HEAD ") + kRpcServletPath + " HTTP/1.0\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: 25\r\n"
       "Content-Type: text/plain\r\n\r\n"},
      {"not HTTP", "hello\r\n\r\n", "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      {"bare line feeds", std::string("POST ") + kKeyServletPath + " HTTP/1.0\nContent-Length: 0\n\n",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      {"line too long", rpcLine + "X-Long: " + std::string(9000, 'a') + "\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      {"key servlet", requestHead(kKeyServletPath, keyRequestText().size()) + keyRequestText(),
       ok + std::to_string(key.size()) + "\r\nContent-Type: text/xml\r\n\r\n" + key},
      {"100-continue", requestHead(kKeyServletPath, keyRequestText().size(), "Expect: 100-continue\r\n") +
                           keyRequestText(),
       "HTTP/1.1 100 Continue\r\n\r\n" + ok + std::to_string(key.size()) + "\r\nContent-Type: text/xml\r\n\r\n" + key},
      {"escaped path and query", "POST /servlet/viruraved%2Exmlsiteapi2.servlets.SaveServerKeyServlet?x=1 HTTP/1.1\r\n"
                                 "content-length:  " + std::to_string(keyRequestText().size()) + " \r\n\r\n" +
                                 keyRequestText(),
       ok + std::to_string(key.size()) + "\r\nContent-Type: text/xml\r\n\r\n" + key},
      {"upload refused", requestHead(kUploadServletPath, 36) + std::string(32, 'Z') + "data",
       ok + "42\r\nContent-Type: text/plain\r\n\r\nEXCEPTION Invalid or expired upload ticket"},
      {"download refused", requestHead(kDownloadServletPath, 4) + "nope",
       ok + "47\r\nContent-Type: text/plain\r\n\r\nEXCEPTION Invalid or expired request identifier"},
      {"empty download", requestHead(kDownloadServletPath, emptyId.size()) + emptyId,
       ok + "0\r\nContent-Type: application/octet-stream\r\n\r\n"},
  };
  // Each case uses a fresh connection, since the listener closes a connection after its single
  // answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connectLoopback(listener_->port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.request.size()));
    std::string all;
    EXPECT_TRUE(readUntilClosed(fd, all, 20000));
    ::close(fd);
    // Exact equality: a HEAD answer carries its length but no body, an Expect header gets the 100
    // Continue line first, and a percent-escaped path with a query and a loosely spaced header
    // still reaches the key servlet.
    EXPECT_EQ(all, c.answer);
  }
}

TEST_P(Listener, ConnectionsPerAddressAreBounded) {
  // Applied after the listener has started, so it holds for the connections opened below.
  config_.maxConnectionsPerAddress = 4;
  std::vector<UniqueFd> idle;
  for (int i = 0; i < 4; ++i) {
    // These four connections send nothing and use up the whole per-address allowance.
    idle.emplace_back(connectLoopback(listener_->port()));
    ASSERT_TRUE(idle.back());
  }
  // The fifth is closed at once, without an answer.
  UniqueFd fifth(connectLoopback(listener_->port()));
  ASSERT_TRUE(fifth);
  std::string got;
  // The fifth connection is closed by the server without an answer, so the read ends with nothing
  // received.
  EXPECT_TRUE(readUntilClosed(fifth.get(), got, 5000));
  EXPECT_EQ(got, "");
  // The four are still open; once one goes, a new client is served (the
  // listener sees the close within a bounded wait).
  for (UniqueFd& fd : idle) {
    char c = 0;
    // A non-blocking read that fails with EAGAIN means the socket is still open and has no data; a
    // return of 0 would mean it had been closed.
    EXPECT_TRUE(::recv(fd.get(), &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN);
  }
  // Destroying the UniqueFd closes one of the four idle connections.
  idle.pop_back();
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    // Retried, because the listener may not have noticed the close yet and would still count four
    // connections.
    served = rawPost(listener_->port(), kKeyServletPath, keyRequestText(), "", 2000).ok;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(served);
}

// Every phase of a connection has a deadline, and bodies a minimum rate:
// silent and dripping clients are closed without an answer.
TEST_P(Listener, SilentAndDrippingClientsAreCutOff) {
  // With these settings each stalled case overruns a deadline long before the 15-second loop ends.
  // A drip of one byte every 100 ms is 10 bytes a second, which is below the minimum of 100, and a
  // 1000-byte RPC body at that pace would need 100 seconds against the 3-second request deadline.
  config_.headSeconds = 1;
  config_.requestSeconds = 3;
  config_.rateWindowSeconds = 1;
  config_.minTransferRate = 100;
  Login alice = httpLogin();
  int32_t top = std::atoi(AnswerView(rpc("getChildNodes", {I("fid", 0)}, &alice).body).nodes()[0].at("fid").c_str());
  const std::string ticket = AnswerView(rpc("publishFile", {S("teamroomFileName", "slow"), I("parentFid", top),
                                                            B("versionPublish", false)},
                                            &alice)
                                            .body)
                                 .value("ticket");
  // The ticket is 32 bytes, which the upload case's first send depends on.
  ASSERT_EQ(ticket.size(), 32u);
  // Announces 1000 body bytes; in "dripping head" this head is itself the drip, so it never
  // completes in time.
  const std::string head = requestHead(kRpcServletPath, 1000);
  // Announces 1 MiB, of which only the ticket and a slow trickle of bytes will ever arrive.
  const std::string uploadHead = requestHead(kUploadServletPath, 1u << 20);
  struct Case {
    std::string name, first;
    std::string drip;  // sent a byte every 100 ms after first
  } cases[] = {
      {"silent", "", ""},
      {"dripping head", "", head},
      {"dripping RPC body", head, std::string(1000, 'b')},
      {"dripping upload", uploadHead + ticket, std::string(20000, 'u')},
  };
  // All connections are opened first, so every case runs its deadlines at the same time.
  std::vector<UniqueFd> fds;
  for (const Case& c : cases) {
    fds.emplace_back(connectLoopback(listener_->port()));
    ASSERT_TRUE(fds.back());
    if (!c.first.empty()) {
      ASSERT_TRUE(::send(fds.back().get(), c.first.data(), c.first.size(), MSG_NOSIGNAL) > 0);
    }
  }
  std::vector<bool> closed(std::size(cases), false);
  std::vector<std::string> received(std::size(cases));
  // 150 steps of 100 ms give the 15-second bound.
  for (std::size_t step = 0; step < 150; ++step) {  // bounded: 15 s
    bool all = true;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      if (closed[i]) continue;
      // Sends the step-th drip byte, if there is one; MSG_DONTWAIT keeps one stalled socket from
      // blocking the loop for the others.
      if (step < cases[i].drip.size()) ::send(fds[i].get(), &cases[i].drip[step], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      char buffer[4096];
      ssize_t n = ::recv(fds[i].get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) received[i].append(buffer, static_cast<std::size_t>(n));
      // A return of 0 is an orderly close, and any error other than EAGAIN, such as a reset, also
      // counts as closed.
      closed[i] = n == 0 || (n < 0 && errno != EAGAIN);
      all = all && closed[i];
    }
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(closed[i]) << cases[i].name;
    // Each case must be closed with no answer bytes at all.
    EXPECT_EQ(received[i], "") << cases[i].name;
  }
  // The partial upload left nothing, and the listener serves on.
  EXPECT_TRUE(std::filesystem::is_empty(storage_->blobs().tempDir()));
  EXPECT_EQ(httpLogin().session.size(), 32u);
}

// Request bodies read whole into memory (RPC, key, download requests) share
// one budget; a request that does not fit is refused as busy.
TEST_P(Listener, RequestBodiesHeldInMemoryAreBounded) {
  // The holder's head reserves its announced 1000 bytes. With a body between 500 and 1500 bytes,
  // say 800, a second request needs 1000 + 800 = 1800 > 1500 and is refused as busy; once the
  // holder is gone, 800 <= 1500 fits.
  config_.maxBufferedBodies = 1500;
  UniqueFd holder(connectLoopback(listener_->port()));
  const std::string head = requestHead(kRpcServletPath, 1000);
  // Only the head goes out; the 1000 body bytes are never sent, so the reservation lasts until the
  // socket closes.
  ASSERT_EQ(::send(holder.get(), head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  const std::string body = requestText("loginUser", beanFor("loginUser"), {S("userLoginid", "alice"), S("userPassword", "secret")});
  ASSERT_GT(body.size(), 500u);
  ASSERT_LT(body.size(), 1500u);
  // Bounded wait until the holder's head is read and its 1000 bytes reserved.
  std::string message;
  // A login that gets through before the holder's head has been read returns an empty message, so
  // the loop tries again until the refusal appears.
  for (int i = 0; i < 100 && message.empty(); ++i) {
    message = AnswerView(rawPost(listener_->port(), kRpcServletPath, body).body).message();
    if (message.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(message, "The server is busy; try again later");
  // Closing the holder must release its 1000-byte reservation.
  holder.reset();
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    // A login counts as served once it returns a session id.
    served = !AnswerView(rawPost(listener_->port(), kRpcServletPath, body).body).value("sessionid").empty();
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
}

// A client announces a large upload, sends part of it and disconnects; no temporary data and no
// file may remain.
TEST_P(Listener, ClientVanishingMidUploadLeavesNothing) {
  Login alice = httpLogin();
  int32_t top = std::atoi(AnswerView(rpc("getChildNodes", {I("fid", 0)}, &alice).body).nodes()[0].at("fid").c_str());
  std::string ticket = AnswerView(rpc("publishFile", {S("teamroomFileName", "cut"), I("parentFid", top),
                                                      B("versionPublish", false)},
                                      &alice)
                                      .body)
                           .value("ticket");
  int fd = connectLoopback(listener_->port());
  ASSERT_GE(fd, 0);
  // Announces the 32-byte ticket plus 100000 content bytes, but only 5000 of them are sent.
  std::string head = std::string("POST ") + kUploadServletPath + " HTTP/1.0\r\nContent-Length: " +
                     std::to_string(32 + 100000) + "\r\n\r\n" + ticket + std::string(5000, 'x');
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  ::close(fd);
  // Bounded wait for the server to notice the closed connection.
  bool clean = false;
  // Up to 500 polls of 10 ms each, 5 seconds in all.
  for (int i = 0; i < 500 && !clean; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    clean = std::filesystem::is_empty(storage_->blobs().tempDir());
  }
  EXPECT_TRUE(clean);
  // No file was added to the folder.
  EXPECT_EQ(AnswerView(rpc("getChildNodes", {I("fid", top)}, &alice).body).arrayLength(), 0);
}

// Twelve threads each make 15 createFolder calls on one shared session through separate
// connections, and every call must succeed.
TEST_P(Listener, ServesManyClientsAtOnce) {
  Login alice = httpLogin();
  constexpr int kClients = 12, kCalls = 15;
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kCalls; ++i) {
        RawAnswer a = rpc("createFolder", {S("folderName", "c" + std::to_string(c) + "-" + std::to_string(i)),
                                           I("parentFid", 0)},
                          &alice);
        if (a.ok && AnswerView(a.body).message().empty()) ++good;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(good.load(), kClients * kCalls);
  // 180 new folders, plus the one child the root already had.
  EXPECT_EQ(AnswerView(rpc("getChildNodes", {I("fid", 0)}, &alice).body).arrayLength(), kClients * kCalls + 1);
}

// The head is scanned as it grows; a head that comes a byte at a time must
// read exactly as one that comes at once.
TEST(HttpRequestHead, ReadsTheSameAtOnceAndByteByByte) {
  struct Case {
    std::string name, bytes;
    HeadStatus status;
    std::string path;
    // Counts the head's bytes through the blank line, not the body after it: in the engine's
    // request, the 63 bytes end just before "hello".
    std::size_t length;  // of the head, when complete
  } cases[] = {
      {"engine's request", "POST /servlet/x%2Ey?q=1 HTTP/1.0\r\nContent-Length: 5\r\nFrom: \r\n\r\nhello",
       HeadStatus::kComplete, "/servlet/x.y", 63},
      {"no headers", "GET / HTTP/1.1\r\n\r\n", HeadStatus::kComplete, "/", 18},
      {"not yet ended", "POST / HTTP/1.0\r\nContent-Length: 5\r\n", HeadStatus::kIncomplete, "", 0},
      {"bare LF", "POST / HTTP/1.0\nContent-Length: 0\n\n", HeadStatus::kMalformed, "", 0},
      {"empty first line", "\r\nPOST / HTTP/1.0\r\n\r\n", HeadStatus::kMalformed, "", 0},
      {"unknown method", "FETCH / HTTP/1.0\r\n\r\n", HeadStatus::kMalformed, "", 0},
      {"unknown version", "POST / HTTP/2.0\r\n\r\n", HeadStatus::kMalformed, "", 0},
      {"header without colon", "POST / HTTP/1.0\r\nbroken\r\n\r\n", HeadStatus::kMalformed, "", 0},
      {"line too long", "POST / HTTP/1.0\r\nX: " + std::string(8200, 'a') + "\r\n\r\n", HeadStatus::kMalformed, "", 0},
      {"unended line too long", "POST / HTTP/1.0\r\nX: " + std::string(8200, 'a'), HeadStatus::kMalformed, "", 0},
      {"head too long", "POST / HTTP/1.0\r\n" + [] {
         // 625 lines of 112 bytes each make 70000 bytes. Every line is well under the per-line
         // limit, so only the head's total length can make it malformed.
         std::string h;
         while (h.size() < 70000) h += "X-Filler: " + std::string(100, 'f') + "\r\n";
         return h;
       }() + "\r\n",
       HeadStatus::kMalformed, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Separate result objects keep the two readings from sharing any state.
    HttpRequestHead whole, grown;
    std::size_t wholeLength = 0, grownLength = 0;
    // A HeadScan carries scanning progress from one call to the next; bytewise sees every prefix
    // in turn.
    HeadScan once, bytewise;
    EXPECT_EQ(parseRequestHead(c.bytes, whole, wholeLength, once), c.status);
    HeadStatus status = HeadStatus::kIncomplete;
    // Prefix lengths start at 1 and stop at the first status that is not incomplete, so a
    // malformed head is reported as soon as enough bytes show it. "unended line too long" is
    // rejected before any line end arrives.
    for (std::size_t n = 1; n <= c.bytes.size() && status == HeadStatus::kIncomplete; ++n) {
      status = parseRequestHead(std::string_view(c.bytes).substr(0, n), grown, grownLength, bytewise);
    }
    EXPECT_EQ(status, c.status);
    if (c.status == HeadStatus::kComplete) {
      EXPECT_EQ(whole.path, c.path);
      EXPECT_EQ(grown.path, c.path);
      EXPECT_EQ(wholeLength, c.length);
      EXPECT_EQ(grownLength, c.length);
      // The headers parsed byte by byte must equal those parsed from the whole head.
      EXPECT_EQ(grown.headers, whole.headers);
    }
  }
}

}  // namespace
}  // namespace vxa::test
