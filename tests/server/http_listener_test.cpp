// The HTTP listener over raw loopback sockets, with requests made exactly
// as the engine's transport makes them (no Host, no Content-Type).

#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "raw_http.h"
#include "server/http_listener.h"
#include "service_fixture.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;

class Listener : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    config_.maxRpcBody = 64 * 1024;
    config_.maxUploadBytes = 8u << 20;
    addAccount("alice", "secret", 64 << 20);
    listener_ = std::make_unique<HttpListener>(*service_);
    std::string err;
    ASSERT_TRUE(listener_->bind("127.0.0.1", 0, err)) << err;
    serving_ = std::thread([this] { listener_->run(); });
  }
  void TearDown() override {
    listener_->stop();
    serving_.join();
  }

  RawAnswer rpc(const std::string& method, std::vector<Arg> args, const Login* as = nullptr) {
    if (as != nullptr) args.insert(args.begin(), S("sessionid", as->session));
    return rawPost(listener_->port(), kRpcServletPath, requestText(method, beanFor(method), args));
  }

  Login httpLogin() {
    AnswerView a(rpc("loginUser", {S("userLoginid", "alice"), S("userPassword", "secret")}).body);
    return {a.value("sessionid"), a.value("machineid")};
  }

  std::unique_ptr<HttpListener> listener_;
  std::thread serving_;
};

TEST_F(Listener, AnswersCarryContentLengthAndEndWithTheConnection) {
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
  ASSERT_EQ(alice.session.size(), 32u);
  RawAnswer tree = rpc("getChildNodes", {I("fid", 0)}, &alice);
  ASSERT_TRUE(tree.ok);
  EXPECT_EQ(AnswerView(tree.body).arrayLength(), 1);
}

TEST_F(Listener, SecondRequestOnTheSameConnectionIsNeverServed) {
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
    if (so_far.hasContentLength && static_cast<long long>(so_far.body.size()) >= so_far.contentLength) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    received.append(buffer, static_cast<std::size_t>(n));
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string rest;
  EXPECT_TRUE(readUntilClosed(fd, rest, 20000));
  ::close(fd);
  EXPECT_EQ((received + rest).find("HTTP/1.", 1), std::string::npos) << received + rest;
}

TEST_F(Listener, FilesStreamBothWaysOverHttp) {
  Login alice = httpLogin();
  int32_t top = std::atoi(AnswerView(rpc("getChildNodes", {I("fid", 0)}, &alice).body).nodes()[0].at("fid").c_str());
  std::string content(3u << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 3);
  for (const std::string& bytes : {content, std::string()}) {
    SCOPED_TRACE(bytes.size());
    std::string name = "file" + std::to_string(bytes.size());
    std::string ticket = AnswerView(rpc("publishFile", {S("teamroomFileName", name), I("parentFid", top),
                                                        B("versionPublish", false)},
                                        &alice)
                                        .body)
                             .value("ticket");
    RawAnswer up = rawPost(listener_->port(), kUploadServletPath, ticket + bytes);
    ASSERT_TRUE(up.ok);
    int32_t fid = std::atoi(up.body.c_str());
    ASSERT_GT(fid, 0) << up.body;
    std::string id = AnswerView(rpc("retrieveFile", {I("version", 0), I("fid", fid)}, &alice).body)
                         .value("requestID");
    RawAnswer down = rawPost(listener_->port(), kDownloadServletPath, id);
    ASSERT_TRUE(down.ok);
    ASSERT_TRUE(down.hasContentLength) << down.head;
    EXPECT_EQ(down.contentLength, static_cast<long long>(bytes.size()));
    EXPECT_TRUE(down.body == bytes);
    RawAnswer again = rawPost(listener_->port(), kDownloadServletPath, id);
    EXPECT_EQ(again.body, "EXCEPTION Invalid or expired request identifier");
  }
}

TEST_F(Listener, OversizedBodiesAreRefusedBeforeTheyAreSent) {
  struct Case {
    const char* path;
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
    EXPECT_TRUE(a.hasContentLength);
    EXPECT_THAT(a.body, HasSubstr(c.expected));
  }
}

TEST_F(Listener, OtherRequestsAreTurnedAway) {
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

TEST_F(Listener, ClientVanishingMidUploadLeavesNothing) {
  Login alice = httpLogin();
  int32_t top = std::atoi(AnswerView(rpc("getChildNodes", {I("fid", 0)}, &alice).body).nodes()[0].at("fid").c_str());
  std::string ticket = AnswerView(rpc("publishFile", {S("teamroomFileName", "cut"), I("parentFid", top),
                                                      B("versionPublish", false)},
                                      &alice)
                                      .body)
                           .value("ticket");
  int fd = connectLoopback(listener_->port());
  ASSERT_GE(fd, 0);
  std::string head = std::string("POST ") + kUploadServletPath + " HTTP/1.0\r\nContent-Length: " +
                     std::to_string(32 + 100000) + "\r\n\r\n" + ticket + std::string(5000, 'x');
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  ::close(fd);
  // Bounded wait for the server to notice the closed connection.
  bool clean = false;
  for (int i = 0; i < 500 && !clean; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    clean = std::filesystem::is_empty(storage_->blobs().tempDir());
  }
  EXPECT_TRUE(clean);
  EXPECT_EQ(AnswerView(rpc("getChildNodes", {I("fid", top)}, &alice).body).arrayLength(), 0);
}

TEST_F(Listener, ServesManyClientsAtOnce) {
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
  EXPECT_EQ(AnswerView(rpc("getChildNodes", {I("fid", 0)}, &alice).body).arrayLength(), kClients * kCalls + 1);
}

}  // namespace
}  // namespace vxa::test
