// A server that refuses a request answers and closes before it has read all
// of it. The client's sending then fails, but the server's answer must
// still reach the caller: the user sees why the upload was refused.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "fake_site_service.h"
#include "scripted_server.h"
#include "siteapi/http_transport.h"
#include "siteapi/site_api_client.h"
#include "siteapi/tls_context.h"
#include "socket_test_server.h"
#include "support/test_files.h"
#include "support/test_certificate.h"

namespace vxa {
namespace {

using test::httpAnswer;
using test::ScriptedRequest;
using test::SocketTestServer;
using test::TestCertificate;
using test::TestConnection;

constexpr char kRpcPath[] = "/servlet/viruraved.xmlsiteapi2.servlets.RPCXmlSiteApiServlet";
constexpr char kUploadPath[] = "/servlet/viruraved.xmlsiteapi2.servlets.PublishFile";
constexpr char kRefusal[] = "EXCEPTION Request body of 33554432 bytes exceeds the limit of 1000 bytes";
// Far more than the socket buffers on the way take, so sending must fail.
constexpr int64_t kLargeBody = 32 << 20;

const TestCertificate& certificate() {
  static const TestCertificate c = test::makeSelfSignedCertificate({"localhost"});
  return c;
}

// Reads the head and a little of the body, answers `answer` and closes with
// the rest unread (the kernel then resets the connection).
void refuse(TestConnection& c, const std::string& answer) {
  c.readRequest(1000);
  c.write(httpAnswer(answer));
}

class FilledBody : public BodySource {
 public:
  explicit FilledBody(int64_t size) : size_(size) {}
  int64_t size() const override { return size_; }
  bool read(char* buf, size_t capacity, size_t* got) override {
    *got = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(capacity), size_ - done_));
    std::memset(buf, 'f', *got);
    done_ += static_cast<int64_t>(*got);
    return true;
  }

 private:
  int64_t size_;
  int64_t done_ = 0;
};

class EarlyAnswerTest : public ::testing::TestWithParam<bool> {
 protected:
  bool tls() const { return GetParam(); }
  SocketTestServer::Options options() const {
    return {tls() ? &certificate() : nullptr, 8192};
  }
  std::string url(const SocketTestServer& server) {
    return tls() ? "https://localhost:" + std::to_string(server.port()) : server.hostText();
  }
  std::string caFile() {
    const std::string path = dir / "ca.pem";
    test::writeFile(path, certificate().certificatePem);
    return tls() ? path : "";
  }

  // Sends a large upload body to server, as the engine's transport does
  // with 20 s to spare: false, the send having failed.
  bool uploadTo(const SocketTestServer& server, HttpTransport& t, MemoryBodySink& sink) {
    t.setHost(url(server));
    t.setCaFile(caFile());
    t.setTimeout(std::chrono::seconds(20));
    FilledBody body(kLargeBody);
    return t.post(kUploadPath, body, "joe", nullptr, 1500, sink, nullptr, 512);
  }

  test::TempDir dir;
};

TEST_P(EarlyAnswerTest, TheTransportReadsTheAnswerAfterSendingFailed) {
  SocketTestServer server([](TestConnection& c) { refuse(c, kRefusal); }, options());
  HttpTransport t;
  MemoryBodySink sink(1 << 20);
  EXPECT_FALSE(uploadTo(server, t, sink));
  EXPECT_EQ(t.errorText(), "ERROR writing data to socket");
  EXPECT_TRUE(t.answeredEarly());
  EXPECT_EQ(sink.body(), kRefusal);

  // The call into memory keeps the answer too.
  const std::string large(kLargeBody, 'm');
  EXPECT_FALSE(t.post(kRpcPath, large, "joe"));
  ASSERT_TRUE(t.earlyAnswer().has_value());
  EXPECT_EQ(*t.earlyAnswer(), kRefusal);
}

TEST_P(EarlyAnswerTest, WithoutAnAnswerSendingStaysTheError) {
  // The server reads a little and closes without a word.
  SocketTestServer server([](TestConnection& c) { c.readRequest(1000); }, options());
  HttpTransport t;
  MemoryBodySink sink(1 << 20);
  EXPECT_FALSE(uploadTo(server, t, sink));
  EXPECT_EQ(t.errorText(), "ERROR writing data to socket");
  EXPECT_FALSE(t.answeredEarly());
}

// The client reports the server's own refusal text: "EXCEPTION ..." of the
// upload servlet, and the exception document of the RPC servlet.
TEST_P(EarlyAnswerTest, TheClientReportsTheServersRefusal) {
  const std::string rpcRefusal = test::answerDocument(
      {{"message", "Request body too large for the limit of 1048576 bytes"}});
  SocketTestServer server(
      [&](TestConnection& c) {
        ScriptedRequest r = c.readRequest(1 << 20);
        if (r.path == kUploadPath) {
          c.write(httpAnswer(kRefusal));
        } else if (r.body.size() >= (1 << 20)) {
          c.write(httpAnswer(rpcRefusal));
        } else if (r.body.find("SITEAPI.loginUser") != std::string::npos) {
          c.write(httpAnswer(test::answerDocument({{"sessionid", "S-1"}, {"machineid", "M-1"}})));
        } else {
          c.write(httpAnswer(test::answerDocument({{"ticket", "T-1"}})));
        }
      },
      options());
  const std::string file = dir / "large.bin";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 20, 'L');
    for (int i = 0; i < 32; ++i) out << block;
  }
  const std::string ca = caFile();
  TlsContext::setDefaultCaFile(ca);
  SiteApiClient client(url(server).c_str(), "Site", false, 32, std::chrono::seconds(20));
  TlsContext::setDefaultCaFile("");
  ASSERT_TRUE(client.loginUser("joe", "pw", std::nullopt)) << client.errorText();

  EXPECT_EQ(client.publishFile(file, "large.bin", std::nullopt, 5), 0);
  EXPECT_EQ(client.errorText(), "Request body of 33554432 bytes exceeds the limit of 1000 bytes");
  EXPECT_EQ(client.errorCode(), 8);

  // A folder name far longer than the socket buffers on the way take.
  EXPECT_EQ(client.createFolder(std::string(kLargeBody, 'n'), std::nullopt, 5), 0);
  EXPECT_EQ(client.errorText(), "Request body too large for the limit of 1048576 bytes");
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, EarlyAnswerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Tls" : "Plain";
                         });

}  // namespace
}  // namespace vxa
