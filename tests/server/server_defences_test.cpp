// A running vxa-server against clients that misbehave: slow ones, bodies
// that cost more than they should, uploads refused while the client still
// writes, downloads cut short, too many tickets; and the same exchanges
// over TLS.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "answer_view.h"
#include "client_codec.h"
#include "platform/unique_fd.h"
#include "raw_http.h"
#include "request_text.h"
#include "server/http_listener.h"
#include "server_process.h"
#include "service_fixture.h"
#include "support/test_files.h"
#include "tls_client.h"

namespace vxa::test {
namespace {

using ::testing::HasSubstr;
using Steady = std::chrono::steady_clock;

class Defences : public ::testing::Test {
 protected:
  void addAccount(const std::string& quota = "1073741824") {
    CommandResult r = runServerCommand({"account-add", "--data", data_, "alice", "pw", "--quota", quota});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  AnswerView rpc(const std::string& method, std::vector<Arg> args, const std::string& session = "") {
    if (!session.empty()) args.insert(args.begin(), S("sessionid", session));
    return AnswerView(rawPost(server_.port(), kRpcServletPath, requestText(method, beanFor(method), args)).body);
  }
  std::string login(const std::string& machine = "") {
    std::vector<Arg> args = {S("userLoginid", "alice"), S("userPassword", "pw")};
    if (!machine.empty()) args.push_back(S("machineid", machine));
    return rpc("loginUser", args).value("sessionid");
  }
  int32_t top(const std::string& session) {
    return std::atoi(rpc("getChildNodes", {I("fid", 0)}, session).nodes().at(0).at("fid").c_str());
  }
  std::string ticketFor(const std::string& session, const std::string& name, const std::string& description = "") {
    AnswerView a = rpc("publishFile",
                       {S("teamroomFileName", name), S("description", description), I("parentFid", top(session)),
                        B("versionPublish", false)},
                       session);
    return a.message().empty() ? a.value("ticket") : "refused: " + a.message();
  }

  TempDir dir_;
  const std::string data_ = dir_.file("data");
  ServerProcess server_;
};

// Sends all of bytes, waiting at most 5 s for room each time; false when the
// connection fails.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// How a read to the end went.
struct ReadToEnd {
  std::string bytes;
  bool orderly = false;  // the server closed with a FIN, not a reset
};

ReadToEnd readToEnd(int fd, int timeoutMs = 10000) {
  ReadToEnd r;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  while (Steady::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      r.bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    r.orderly = n == 0;
    break;
  }
  return r;
}

// The old listener gave each connection a worker for as long as it sent a
// byte now and then: 16 such clients stopped the service.
TEST_F(Defences, SlowClientsDoNotKeepOtherCallsWaiting) {
  addAccount();
  ASSERT_TRUE(server_.start(data_));
  constexpr int kSlow = 64;
  const std::string head = requestHead(kRpcServletPath, 400);
  std::vector<UniqueFd> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.emplace_back(connectLoopback(server_.port()));
    ASSERT_TRUE(slow.back()) << i;
    ASSERT_EQ(::send(slow.back().get(), head.data(), 1, MSG_NOSIGNAL), 1);
  }
  // One byte a second to every slow client, until the test ends.
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::thread dripper([&] {
    for (std::size_t at = 1; at < head.size() && !done; ++at) {
      for (int t = 0; t < 20 && !done; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (UniqueFd& fd : slow) ::send(fd.get(), head.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ++rounds;
    }
  });
  while (rounds.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  struct Call {
    std::string name, path, body, member;
  } calls[] = {
      {"server key", kKeyServletPath, keyRequestText(), "publicKey"},
      {"login", kRpcServletPath,
       requestText("loginUser", beanFor("loginUser"), {S("userLoginid", "alice"), S("userPassword", "pw")}),
       "sessionid"},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    // Well within 2 s: before, such a call was never answered at all.
    const auto start = Steady::now();
    RawAnswer a = rawPost(server_.port(), c.path, c.body, "", 2000);
    EXPECT_TRUE(a.ok) << std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count()
                      << " ms";
    EXPECT_FALSE(AnswerView(a.body).value(c.member).empty()) << a.body;
  }
  // The slow clients were not cut off to make room: each is still connected.
  int open = 0;
  for (UniqueFd& fd : slow) {
    char c = 0;
    open += ::recv(fd.get(), &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN ? 1 : 0;
  }
  EXPECT_EQ(open, kSlow);
  done = true;
  dripper.join();
}

TEST_F(Defences, EncryptedBodiesBeyondWhatACallNeedsAreRefusedUndecrypted) {
  addAccount();
  CommandResult key = runServerCommand({"key", "--data", data_});
  ASSERT_EQ(key.exitCode, 0) << key.err;
  const std::string modulus = key.out.substr(0, key.out.find(' '));
  const std::string exponent = key.out.substr(key.out.find(' ') + 1, key.out.find('\n') - key.out.find(' ') - 1);
  ASSERT_TRUE(server_.start(data_));
  auto encrypted = [&](std::vector<Arg> args) {
    args.insert(args.begin(), {S("userLoginid", "alice"), S("userPassword", "pw")});
    return encryptLikeTheClient(gzipLevel9(requestText("loginUser", beanFor("loginUser"), args, "pw")),
                                modulus.c_str(), exponent.c_str());
  };
  std::string filler;
  const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (uint32_t x = 12345; filler.size() < 20000;) {
    x = x * 1103515245u + 12345u;
    filler += letters[(x >> 16) % 62];
  }
  struct Case {
    std::string name, body, session, message;
  } cases[] = {
      {"a real call", encrypted({}), "session", ""},
      {"a call padded beyond the limit", encrypted({S("note", filler)}), "",
       "exceeds the limit of 32768 bytes; it was not decrypted"},
      {"garbage beyond the limit", std::string(513 * 64, '\x5a'), "",
       "Encrypted request of 32832 bytes exceeds the limit of 32768 bytes; it was not decrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawAnswer a = rawPost(server_.port(), kRpcServletPath, c.body);
    ASSERT_TRUE(a.ok);
    // A refused body has no call password: its answer is gzipped only.
    AnswerView answer(gunzip(c.session.empty() ? a.body : unscramble(a.body, "pw")));
    if (c.message.empty()) {
      EXPECT_EQ(answer.value("sessionid").size(), 32u) << answer.text();
    } else {
      EXPECT_THAT(answer.message(), HasSubstr(c.message));
    }
  }
}

// The server answers a refused upload at once, ends its sending side and
// reads what the client still sends for a while, so that a client that is
// still writing can finish a write and read the answer. Closing with unread
// bytes made the kernel reset the connection under the client's writes.
TEST_F(Defences, RefusedUploadAnswerReachesAClientThatIsStillWriting) {
  addAccount("1048576");
  ASSERT_TRUE(server_.start(data_));
  const std::string session = login();
  const uint64_t overLimit = (4ull << 30) + TicketStore::kTicketLength + 1;
  struct Case {
    std::string name;
    uint64_t announced;
    std::string start, answer;
  } cases[] = {
      {"larger than the server takes", overLimit, "",
       "EXCEPTION Request body of " + std::to_string(overLimit) + " bytes exceeds the limit of 4294967328 bytes"},
      {"over the quota", 32 + (100u << 20), ticketFor(session, "big.bin"),
       "EXCEPTION Quota exceeded: 104857600 bytes sent, 1048576 bytes available"},
  };
  const std::string chunk(64 << 10, 'u');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFd fd(connectLoopback(server_.port()));
    ASSERT_TRUE(fd);
    const std::string first = "POST " + std::string(kUploadServletPath) +
                              " HTTP/1.0\r\nContent-Length: " + std::to_string(c.announced) + "\r\n\r\n" + c.start;
    ASSERT_TRUE(sendAll(fd.get(), first.data(), first.size()));
    // 8 MiB more after the refusal, as a client that does not look for an
    // answer before its body is out.
    int written = 0;
    while (written < 128 && sendAll(fd.get(), chunk.data(), chunk.size())) ++written;
    EXPECT_EQ(written, 128);
    ReadToEnd r = readToEnd(fd.get());
    EXPECT_TRUE(r.orderly);
    RawAnswer a = splitAnswer(r.bytes);
    EXPECT_EQ(a.body, c.answer);
    EXPECT_EQ(a.contentLength, static_cast<long long>(c.answer.size()));
  }
  EXPECT_EQ(rawPost(server_.port(), kKeyServletPath, keyRequestText()).ok, true);
}

// "upToDate" tells the engine it need not download a file again; it must
// not be set for a client that did not take the whole answer.
TEST_F(Defences, ADownloadCountsAsHeldOnlyWhenTheClientTookItAllAndClosedCleanly) {
  addAccount();
  ASSERT_TRUE(server_.start(data_));
  const std::string desk = login("desk");
  std::string content(2u << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 5);
  RawAnswer up = rawPost(server_.port(), kUploadServletPath, ticketFor(desk, "data.bin") + content);
  const int32_t fid = std::atoi(up.body.c_str());
  ASSERT_GT(fid, 0) << up.body;

  enum class Client { kClosesAtOnce, kReadsPartThenCloses, kReadsAllThenResets, kReadsAllThenCloses };
  struct Case {
    std::string machine;
    Client client;
    bool held;
  } cases[] = {
      {"at-once", Client::kClosesAtOnce, false},
      {"part", Client::kReadsPartThenCloses, false},
      {"reset", Client::kReadsAllThenResets, false},
      {"whole", Client::kReadsAllThenCloses, true},  // last: the others are decided before it
  };
  std::vector<std::string> sessions;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    sessions.push_back(login(c.machine));
    const std::string id = rpc("retrieveFile", {I("version", 0), I("fid", fid)}, sessions.back()).value("requestID");
    ASSERT_EQ(id.size(), 32u);
    UniqueFd fd(connectLoopback(server_.port()));
    ASSERT_TRUE(fd);
    const std::string request = requestHead(kDownloadServletPath, id.size()) + id;
    ASSERT_TRUE(sendAll(fd.get(), request.data(), request.size()));
    if (c.client == Client::kReadsPartThenCloses) {
      std::string got;
      char buffer[4096];
      while (got.size() < (64u << 10)) {
        ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
      }
    } else if (c.client != Client::kClosesAtOnce) {
      ReadToEnd r = readToEnd(fd.get());
      ASSERT_TRUE(r.orderly);
      EXPECT_TRUE(splitAnswer(r.bytes).body == content);
      if (c.client == Client::kReadsAllThenResets) {
        linger abort{1, 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
    }
  }
  auto upToDate = [&](std::size_t i) {
    AnswerView a = rpc("getNode", {I("fid", fid)}, sessions[i]);
    return a.nodes().empty() ? std::string("no node") : a.nodes()[0].at("upToDate");
  };
  // Bounded wait for the server to see the clean close.
  for (int i = 0; i < 200 && upToDate(3) != "true"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(upToDate(i), cases[i].held ? "true" : "false") << cases[i].machine;
  }
}

TEST_F(Defences, TicketsAreBoundedPerSessionAndDescriptionsByLength) {
  addAccount();
  ASSERT_TRUE(server_.start(data_));
  const std::string session = login();
  std::vector<std::string> tickets;
  for (int i = 0; i < 40; ++i) tickets.push_back(ticketFor(session, "f" + std::to_string(i)));
  // A session holds at most 32: the 8 oldest were dropped.
  for (int i : {0, 7}) {
    EXPECT_EQ(rawPost(server_.port(), kUploadServletPath, tickets[i] + "x").body,
              "EXCEPTION Invalid or expired upload ticket")
        << i;
  }
  for (int i : {8, 39}) EXPECT_GT(std::atoi(rawPost(server_.port(), kUploadServletPath, tickets[i] + "x").body.c_str()), 0) << i;
  EXPECT_EQ(ticketFor(session, "long", std::string(4097, 'd')),
            "refused: The description is longer than 4096 bytes");
  EXPECT_EQ(ticketFor(session, "fits", std::string(4096, 'd')).size(), 32u);
}

TEST_F(Defences, ServesTlsOnTheSamePortWithTheSameExchanges) {
  addAccount();
  const std::string cert = dir_.file("cert.pem"), key = dir_.file("key.pem");
  ASSERT_TRUE(makeSelfSignedCertificate(cert, key));
  ASSERT_TRUE(server_.start(data_, {"--tls-cert", cert, "--tls-key", key})) << server_.firstLine();
  auto exchange = [&](const std::string& path, const std::string& body) {
    TlsExchange t = tlsExchange(server_.port(), cert, requestHead(path, body.size()) + body);
    EXPECT_TRUE(t.ok) << t.error;
    EXPECT_TRUE(t.verified);
    return splitAnswer(t.received);
  };
  RawAnswer publicKey = exchange(kKeyServletPath, keyRequestText());
  EXPECT_EQ(publicKey.head, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                                std::to_string(publicKey.body.size()) + "\r\nContent-Type: text/xml\r\n");
  CommandResult printed = runServerCommand({"key", "--data", data_});
  EXPECT_EQ(AnswerView(publicKey.body).value("publicKey") + "\n", printed.out);

  const std::string session =
      AnswerView(exchange(kRpcServletPath, requestText("loginUser", beanFor("loginUser"),
                                                       {S("userLoginid", "alice"), S("userPassword", "pw")}))
                     .body)
          .value("sessionid");
  ASSERT_EQ(session.size(), 32u);
  AnswerView tree(exchange(kRpcServletPath, requestText("getChildNodes", beanFor("getChildNodes"),
                                                        {S("sessionid", session), I("fid", 0)}))
                      .body);
  ASSERT_EQ(tree.arrayLength(), 1);
  EXPECT_EQ(tree.nodes()[0].at("name"), "alice");
  // Plain HTTP on the TLS port gets no HTTP answer.
  RawAnswer plain = rawPost(server_.port(), kKeyServletPath, keyRequestText(), "", 5000);
  EXPECT_EQ(plain.head, "");
}

}  // namespace
}  // namespace vxa::test
