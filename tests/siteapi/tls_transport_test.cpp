// The transport over TLS against a test server speaking TLS with a
// certificate made for the test: the same bytes as over plain TCP, and
// refusals of certificates that are not trusted or not for the host.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "scripted_server.h"
#include "siteapi/http_transport.h"
#include "siteapi/site_api_client.h"
#include "siteapi/tls_context.h"
#include "socket_test_server.h"
#include "support/test_files.h"
#include "fake_site_service.h"
#include "support/test_certificate.h"

namespace vxa {
namespace {

using test::httpAnswer;
using test::makeSelfSignedCertificate;
using test::ScriptedRequest;
using test::SocketTestServer;
using test::TestCertificate;
using test::TestConnection;

// The one servlet path every post in this file uses; the first test expects it verbatim in the
// request line of the head the server records.
constexpr char kPath[] = "/servlet/viruraved.xmlsiteapi2.servlets.RPCXmlSiteApiServlet";

// Built once, on the first call, and then shared by every test in the process, so each case that
// names this certificate serves and trusts the very same key and certificate text.
const TestCertificate& localhostCertificate() {
  static const TestCertificate c = makeSelfSignedCertificate({"localhost"});
  return c;
}
// Issued for the loopback address text rather than a name: it lets a test connect by address, and
// it serves as a second, unrelated certificate when a test needs one.
const TestCertificate& loopbackAddressCertificate() {
  static const TestCertificate c = makeSelfSignedCertificate({"127.0.0.1"});
  return c;
}
// Issued for a name no test connects to. Even when it is put in the CA file and trusted, the host
// check still fails for localhost.
const TestCertificate& otherNameCertificate() {
  static const TestCertificate c = makeSelfSignedCertificate({"other.example"});
  return c;
}

// Records every request and answers it with `answer`.
class RecordingTlsServer {
 public:
  // server_ is declared after answer_, mutex_ and requests_, so it is built after the fields
  // serve() uses and destroyed before them; reordering the fields would let serve() run on fields
  // that are not yet built or already gone.
  RecordingTlsServer(const TestCertificate& certificate, std::string answer)
      : answer_(std::move(answer)),
        server_([this](TestConnection& c) { serve(c); }, {&certificate}) {}
  std::string url(const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(server_.port());
  }
  // Returns a copy taken under the lock, because serve() appends from the server's side and may
  // run while a test reads.
  std::vector<ScriptedRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  const SocketTestServer& server() const { return server_; }

 private:
  // The request is recorded before the answer is written, so once the client holds the answer the
  // record is already there and requests() can be checked right after post() returns. A request
  // that never arrives complete is never recorded.
  void serve(TestConnection& c) {
    ScriptedRequest r = c.readRequest();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(r);
    }
    c.write(answer_);
  }
  std::string answer_;
  std::mutex mutex_;
  std::vector<ScriptedRequest> requests_;
  SocketTestServer server_;
};

// Each test gets its own temporary directory; caFile numbers its files so that several CA files
// written in one test never overwrite each other.
class TlsTransportTest : public ::testing::Test {
 protected:
  std::string caFile(const TestCertificate& certificate) {
    const std::string path = dir / ("ca-" + std::to_string(files_++) + ".pem");
    test::writeFile(path, certificate.certificatePem);
    return path;
  }
  // setHost is given the whole URL, scheme and port included. The 20-second time-out is far above
  // what these local exchanges need, so only TLS errors end them.
  HttpTransport transportFor(const std::string& url, const std::string& ca) {
    HttpTransport t;
    t.setHost(url);
    t.setCaFile(ca);
    t.setTimeout(std::chrono::seconds(20));
    return t;
  }

  test::TempDir dir;
  int files_ = 0;
};

// Each case pairs a certificate with the host form it was issued for, one DNS name and one IPv4
// address, so both kinds of name check must pass. The request and answer bodies are checked byte
// for byte, just as over plain TCP.
TEST_F(TlsTransportTest, RoundTripCarriesTheSameBytesAsPlainTcp) {
  struct Case {
    const char* name;
    const TestCertificate& certificate;
    const char* host;
  } cases[] = {{"DNS name", localhostCertificate(), "localhost"},
               {"IPv4 address", loopbackAddressCertificate(), "127.0.0.1"}};
  // Large enough for many TLS records in both directions.
  const std::string request(300000, 'q');
  const std::string answer(200000, 'a');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTlsServer server(c.certificate, httpAnswer(answer));
    HttpTransport t = transportFor(server.url(c.host), caFile(c.certificate));
    EXPECT_TRUE(t.usesTls());
    // host() gives only the host part, without the scheme or the port.
    EXPECT_EQ(t.host(), c.host);
    auto body = t.post(kPath, request, "user@example.com");
    ASSERT_TRUE(body) << t.errorText();
    EXPECT_EQ(*body, answer);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The expected head shows that the length is taken from the body (300000 bytes) and that the
    // third argument of post() becomes the From header.
    EXPECT_EQ(requests[0].head,
              "POST /servlet/viruraved.xmlsiteapi2.servlets.RPCXmlSiteApiServlet HTTP/1.0\r\n"
              "Content-Length: 300000\r\n"
              "From: user@example.com\r\n"
              "User-Agent: VXA/4.1 Tarvo_POSIX_C++_SDK/4.1\r\n\r\n");
    EXPECT_EQ(requests[0].body, request);
    // A second exchange on the same transport works as well.
    ASSERT_TRUE(t.post(kPath, "again", "")) << t.errorText();
    // The count rising to two shows the second post really reached the server rather than being
    // answered some other way.
    EXPECT_EQ(server.requests().size(), 2u);
  }
}

// In every case the transport must fail before any request byte is sent: the server sees no
// complete request, and each refusal gives its own error text but the same status, 8.
TEST_F(TlsTransportTest, RefusesCertificatesThatAreNotTrustedOrNotForTheHost) {
  struct Case {
    const char* name;
    const TestCertificate& served;
    // A null pointer passes an empty CA path to transportFor, so only the system store is
    // consulted, and it does not hold the test certificate.
    const TestCertificate* trusted;  // in the CA file; none: system store only
    const char* host;
    std::string error;
  } cases[] = {
      {"issued for another name", otherNameCertificate(), &otherNameCertificate(), "localhost",
       "ERROR, TLS certificate of the server is not valid for localhost (it was issued for "
       "another name)"},
      {"name instead of the address", localhostCertificate(), &localhostCertificate(), "127.0.0.1",
       "ERROR, TLS certificate of the server is not valid for 127.0.0.1 (it was issued for "
       "another name)"},
      {"self-signed, not in any trusted file", localhostCertificate(), nullptr, "localhost",
       "ERROR, TLS certificate of the server is not trusted: self-signed certificate"},
      {"another certificate trusted", localhostCertificate(), &loopbackAddressCertificate(),
       "localhost", "ERROR, TLS certificate of the server is not trusted: self-signed certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTlsServer server(c.served, httpAnswer("secret answer"));
    HttpTransport t = transportFor(server.url(c.host), c.trusted ? caFile(*c.trusted) : "");
    EXPECT_FALSE(t.post(kPath, "request", "me"));
    EXPECT_EQ(t.errorText(), c.error);
    EXPECT_EQ(t.status(), 8);
    EXPECT_TRUE(server.requests().empty()) << "no request byte reaches an unverified server";
  }
}

// A missing file gives the path followed by the system's reason. For a file that holds no
// certificate only the prefix is checked, since the reason after it is left open. connections()
// staying 0 shows that neither failure opened a socket.
TEST_F(TlsTransportTest, AnUnreadableCaFileEndsTheCallBeforeConnecting) {
  RecordingTlsServer server(localhostCertificate(), httpAnswer("x"));
  HttpTransport t = transportFor(server.url(), dir / "missing.pem");
  EXPECT_FALSE(t.post(kPath, "request", ""));
  EXPECT_EQ(t.errorText(),
            "ERROR, TLS cannot read the CA file " + dir / "missing.pem" + ": No such file or directory");
  const std::string garbage = dir / "garbage.pem";
  test::writeFile(garbage, "not a certificate\n");
  t.setCaFile(garbage);
  EXPECT_FALSE(t.post(kPath, "request", ""));
  EXPECT_EQ(t.errorText().rfind("ERROR, TLS cannot read the CA file " + garbage + ": ", 0), 0u)
      << t.errorText();
  EXPECT_EQ(server.server().connections(), 0u);
}

// A plain server answers the client's first handshake bytes with HTTP text, which the TLS client
// cannot take as a handshake reply.
TEST_F(TlsTransportTest, AServerThatDoesNotSpeakTlsFailsTheHandshake) {
  // It takes the first bytes as the start of a request and answers them.
  SocketTestServer plain([](TestConnection& c) {
    c.read(1024);
    c.write(httpAnswer("plain"));
  });
  HttpTransport t = transportFor("https://" + plain.hostText(), "");
  EXPECT_FALSE(t.post(kPath, "request", ""));
  EXPECT_EQ(t.errorText().rfind("ERROR, TLS handshake failed: ", 0), 0u) << t.errorText();
}

// The scheme is matched without regard to case; https defaults to port 443 and no scheme to 80,
// and a trailing slash is dropped. A port out of range, as in "files.example:99999", is not split
// off: the whole text stays the host and the port falls back to 443.
TEST(HttpsHostTextTest, SchemeSetsTlsAndItsDefaultPort) {
  struct Case {
    const char* text;
    const char* host;
    uint16_t port;
    bool tls;
  } cases[] = {
      {"https://files.example", "files.example", 443, true},
      {"HTTPS://files.example:8443", "files.example", 8443, true},
      {"https://127.0.0.1:9/", "127.0.0.1", 9, true},
      {"files.example", "files.example", 80, false},
      {"files.example:8080", "files.example", 8080, false},
      {"https://files.example:99999", "files.example:99999", 443, true},
  };
  for (const Case& c : cases) {
    HttpTransport t;
    t.setHost(c.text);
    EXPECT_EQ(t.host(), c.host) << c.text;
    EXPECT_EQ(t.port(), c.port) << c.text;
    EXPECT_EQ(t.usesTls(), c.tls) << c.text;
  }
}

// The engine makes its clients without naming a CA file: the process's CA
// file (set at start from the "CAFile" setting) reaches every transport,
// those of uploads included.
TEST_F(TlsTransportTest, ClientsUseTheProcessCaFile) {
  // Captured by reference because the handler runs on the server's side while the test thread
  // reads the paths.
  std::mutex mutex;
  std::vector<std::string> paths;
  SocketTestServer server(
      [&](TestConnection& c) {
        ScriptedRequest r = c.readRequest();
        {
          std::lock_guard<std::mutex> lock(mutex);
          paths.push_back(r.path);
        }
        // The handler routes requests by path and body: the login call gets a session, any other
        // call on the servlet gets a ticket, and any other path (the upload) gets "4711", which
        // publishFile must return as its number.
        if (r.path == kPath && r.body.find("SITEAPI.loginUser") != std::string::npos)
          c.write(httpAnswer(test::answerDocument({{"sessionid", "S-1"}, {"machineid", "M-1"}})));
        else if (r.path == kPath)
          c.write(httpAnswer(test::answerDocument({{"ticket", "T-1"}})));
        else
          c.write(httpAnswer("4711"));
      },
      {&localhostCertificate()});
  const std::string url = "https://localhost:" + std::to_string(server.port());
  const std::string file = dir / "upload.txt";
  test::writeFile(file, "file content");

  // The default CA file is set just before the client is built and cleared right after. The login
  // and upload that follow still succeed, which shows the client keeps the file it saw when it was
  // built.
  TlsContext::setDefaultCaFile(caFile(localhostCertificate()));
  SiteApiClient client(url.c_str(), "Site", false, 32, std::chrono::seconds(20));
  TlsContext::setDefaultCaFile("");
  ASSERT_TRUE(client.loginUser("joe", "pw", std::nullopt)) << client.errorText();
  EXPECT_EQ(client.publishFile(file, "upload.txt", std::nullopt, 5), 4711) << client.errorText();
  std::lock_guard<std::mutex> lock(mutex);
  // Three requests in order: the login, one more servlet call (answered with the ticket), then the
  // upload on its own servlet path.
  EXPECT_EQ(paths, (std::vector<std::string>{kPath, kPath, "/servlet/viruraved.xmlsiteapi2.servlets.PublishFile"}));

  // Without the CA file the same server is refused.
  SiteApiClient untrusting(url.c_str(), "Site", false, 32, std::chrono::seconds(20));
  // This client is built after the default was cleared, so it has only the system store and
  // refuses the self-signed certificate.
  EXPECT_FALSE(untrusting.loginUser("joe", "pw", std::nullopt));
  EXPECT_EQ(untrusting.errorText(), "ERROR, TLS certificate of the server is not trusted: self-signed certificate");
}

}  // namespace
}  // namespace vxa
