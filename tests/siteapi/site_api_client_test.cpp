/*
 * Exercises SiteApiClient end to end against FakeSiteService over loopback HTTP, checking the
 * request documents, From headers, call passwords and upload bodies that the service recorded. The
 * fixtures log in with a canned answer holding session S-42 and machine M-7, so later calls can be
 * checked for that session. The tests cover construction with a bad host, the error code and text
 * left by failures, publishing and retrieving files with progress, and time-outs. With a test RSA
 * key given to the service, they also cover the key request, encrypted calls, scrambled transfers
 * and sibling clients that share one login.
 */
#include "siteapi/site_api_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fake_site_service.h"
#include "siteapi/call_argument.h"

namespace vxa {
namespace {

namespace fs = std::filesystem;
using test::answerDocument;
using test::FakeSiteService;
using test::memberValue;

// Paths of the upload, download and server-key servlets, used to pick recorded requests out with
// requestsTo.
constexpr char kUploadPath[] = "/servlet/viruraved.xmlsiteapi2.servlets.PublishFile";
constexpr char kDownloadPath[] = "/servlet/viruraved.xmlsiteapi2.servlets.RetrieveFile";
constexpr char kKeyPath[] = "/servlet/viruraved.xmlsiteapi2.servlets.SaveServerKeyServlet";

std::string loginAnswer() {
  // The client takes the session and the machine id from these members, as the later checks for
  // S-42 and M-7 show.
  return answerDocument({{"sessionid", "S-42"}, {"machineid", "M-7"}, {"jsessionid", "J"}});
}

// Builds an array answer of NodeObject beans that carry only a fid member; an empty list gives
// length 0 and no beans.
std::string nodeArrayAnswer(const std::vector<int>& fids) {
  std::string doc = "<newobject><array length=\"" + std::to_string(fids.size()) +
                    "\" type=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">";
  for (int fid : fids)
    doc += "<bean name=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\"><member><name>fid</name>"
           "<type>java.lang.Integer</type><value>" + std::to_string(fid) +
           "</value></member></bean>";
  return doc + "</array></newobject>";
}

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("vxa-siteapi-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

class SiteApiClientTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so service is already listening when client takes its
  // host text here. The client gets site MySite, no encryption and a length of 32, matching the
  // 32-character call passwords checked below.
  SiteApiClientTest() : client(service.hostText().c_str(), "MySite", false, 32) {
    client.setTimeout(std::chrono::seconds(20));
    // Every fixture test can log in without setting the login answer itself.
    service.setAnswer("loginUser", loginAnswer());
  }
  // ASSERT leaves only this helper, so a test that calls it goes on after a failed login; the
  // failure is still recorded.
  void login() { ASSERT_TRUE(client.loginUser("joe", "secret", std::nullopt)) << client.errorText(); }

  FakeSiteService service;
  SiteApiClient client;
  TempDir dir;
};

TEST(SiteApiClientConstructionTest, MissingHost) {
  // An empty or null host is reported at construction with code 8 and a text of its own. The
  // client then has no node count (-1) and no machine id.
  SiteApiClient empty("", "Site", false, 32);
  EXPECT_EQ(empty.errorCode(), 8);
  EXPECT_EQ(empty.errorText(), "Url parameter can not be zero-length string.");
  EXPECT_EQ(empty.nodeCount(), -1);
  EXPECT_FALSE(empty.machineId());

  SiteApiClient null(nullptr, "Site", true, 32);
  EXPECT_EQ(null.errorCode(), 8);
  EXPECT_EQ(null.errorText(), "Url parameter can not be NULL.");
  // Calls on such a client fail and keep the construction error.
  EXPECT_FALSE(null.getNode(5));
  EXPECT_EQ(null.errorCode(), 8);
  EXPECT_EQ(null.errorText(), "Url parameter can not be NULL.");
}

TEST_F(SiteApiClientTest, BeforeLoginNoSessionAndEmptyFrom) {
  // A call made before login goes out without a sessionid member and with an empty From header;
  // after login both carry the login data.
  EXPECT_TRUE(client.getNode(17));
  login();
  EXPECT_TRUE(client.getNode(18));
  auto calls = service.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].method, "getNode");
  EXPECT_EQ(calls[0].from, "");
  EXPECT_FALSE(memberValue(calls[0].document, "sessionid"));
  EXPECT_EQ(memberValue(calls[0].document, "fid"), "17");
  EXPECT_EQ(calls[1].method, "loginUser");
  EXPECT_EQ(calls[1].from, "joe");
  EXPECT_EQ(calls[2].from, "joe");
  EXPECT_EQ(memberValue(calls[2].document, "sessionid"), "S-42");
  EXPECT_EQ(client.machineId(), "M-7");
  ASSERT_TRUE(client.session());
  EXPECT_EQ(client.session()->sessionId, "S-42");
}

TEST_F(SiteApiClientTest, RequestDocumentOfGetDescendantNodes) {
  login();
  service.setAnswer("getDescendantNodes", nodeArrayAnswer({5, 6, 7}));
  auto nodes = client.getDescendantNodes(3);
  ASSERT_TRUE(nodes);
  const auto call = service.calls().back();
  // Each call carries a 32-character password drawn from letters and digits, which the expected
  // document below must repeat.
  ASSERT_EQ(call.password.size(), 32u);
  EXPECT_EQ(call.password.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
            std::string::npos);
  auto member = [](const char* name, const char* type, const std::string& value) {
    return std::string("          <member>\n            <name>") + name +
           "</name>\n            <type>" + type + "</type>\n            <value>" + value +
           "</value>\n          </member>\n";
  };
  EXPECT_EQ(call.document,
            "<newobject>\n  <bean name=\"rpcservlet.RPCMethodObject\">\n    <member>\n"
            "      <name>arguments</name>\n      <vector>\n"
            "        <bean name=\"viruraved.xmlsiteapi2.remoteobjects."
            "GetDescendantNodesRequestObject\">\n          " +
                member("generatedPassword", "java.lang.String", call.password) +
                member("siteName", "java.lang.String", "MySite") +
                member("sessionid", "java.lang.String", "S-42") +
                member("fid", "java.lang.Integer", "3") +
                member("light", "java.lang.Boolean", "false") +
                "        </bean>\n      </vector>\n    </member>\n    <member>\n"
                "      <name>rpcMethodName</name>\n      <type>java.lang.String</type>\n"
                "      <value>SITEAPI.getDescendantNodes</value>\n    </member>\n  </bean>\n"
                "</newobject>\n");
  // Three nodes were answered, yet the list holds four: the client appends an end record with fid
  // -1, and nodeCount reports only the real nodes.
  EXPECT_EQ(client.nodeCount(), 3);
  ASSERT_EQ(nodes->size(), 4u);
  EXPECT_EQ(nodes->at(2).fid, 7);
  EXPECT_EQ(nodes->at(3).fid, -1);
}

TEST_F(SiteApiClientTest, CallPasswordsDifferPerCall) {
  login();
  client.keepSessionAlive();
  client.keepSessionAlive();
  auto calls = service.calls();
  ASSERT_EQ(calls.size(), 3u);
  // calls[0] is the login; the two identical calls after it must carry different passwords.
  EXPECT_NE(calls[1].password, calls[2].password);
}

TEST_F(SiteApiClientTest, EmptyFolderListsOnlyTheEndRecord) {
  login();
  service.setAnswer("getChildNodes", nodeArrayAnswer({}));
  auto nodes = client.getChildNodes(0);
  ASSERT_TRUE(nodes);
  EXPECT_EQ(client.nodeCount(), 0);
  ASSERT_EQ(nodes->size(), 1u);
  // Even an empty folder yields the end record, so the list is never empty.
  EXPECT_EQ(nodes->front().fid, -1);
}

TEST_F(SiteApiClientTest, ServerExceptionFailsEveryKindOfOperation) {
  login();
  // An answer with a message member counts as a server exception, even though it also has a fid
  // member that createFolder would otherwise return.
  const std::string exception = answerDocument({{"fid", "99"}, {"message", "No such node"}});
  struct Op {
    const char* method;
    std::function<bool()> run;
  };
  const Op ops[] = {
      {"getNode", [&] { return client.getNode(1).has_value(); }},
      {"getChildNodes", [&] { return client.getChildNodes(1).has_value(); }},
      {"getUserAccount", [&] { return client.getUserAccount() != nullptr; }},
      {"createFolder", [&] { return client.createFolder("f", "", 1) != 0; }},
      {"createTeamroom", [&] { return client.createTeamroom("t", std::nullopt) != 0; }},
      {"deleteFile", [&] { return client.deleteFile(1); }},
      {"deleteFolder", [&] { return client.deleteFolder(1); }},
      {"moveFid", [&] { return client.moveFid(1, 2); }},
      {"lockFile", [&] { return client.lockFile(1, 0, true); }},
      {"setFidProperties",
       [&] { return client.setFidProperties(1, std::nullopt, std::nullopt, std::nullopt, "n"); }},
      {"keepSessionAlive", [&] { return client.keepSessionAlive(); }},
      {"loginUser", [&] { return client.loginUser("joe", "bad", std::nullopt); }},
  };
  // Each method in turn gets the exception answer. Every kind of call, whether it returns an
  // optional, a pointer, a new id or a bool, must fail with code 8 and the message as its error
  // text.
  for (const Op& op : ops) {
    service.setAnswer(op.method, exception);
    EXPECT_FALSE(op.run()) << op.method;
    EXPECT_EQ(client.errorCode(), 8) << op.method;
    EXPECT_EQ(client.errorText(), "No such node") << op.method;
  }
  // The failed login kept the earlier session.
  EXPECT_EQ(client.machineId(), "M-7");
  // A later success clears the code, never the text.
  service.setAnswer("deleteFile", answerDocument({}));
  EXPECT_TRUE(client.deleteFile(1));
  EXPECT_EQ(client.errorCode(), 0);
  EXPECT_EQ(client.errorText(), "No such node");
}

TEST_F(SiteApiClientTest, OperationRequestsCarryTheirMembers) {
  login();
  service.setAnswer("createFolder", answerDocument({{"fid", "321"}}));
  // calls[0] is the login, so the four operations are calls 1 to 4. The folder name arrives
  // escaped, and the empty description is still sent.
  EXPECT_EQ(client.createFolder("New <Folder>", "", 12), 321);
  EXPECT_TRUE(client.setFidProperties(4, std::nullopt, std::nullopt, std::nullopt, "renamed"));
  EXPECT_TRUE(client.moveFid(4, 9));
  EXPECT_TRUE(client.lockFile(4, 0, false));
  auto calls = service.calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(memberValue(calls[1].document, "folderName"), "New &lt;Folder&gt;");
  EXPECT_EQ(memberValue(calls[1].document, "description"), "");
  EXPECT_EQ(memberValue(calls[1].document, "parentFid"), "12");
  EXPECT_EQ(memberValue(calls[2].document, "name"), "renamed");
  // Absent optional values of setFidProperties are left out of the document instead of being sent
  // empty.
  EXPECT_FALSE(memberValue(calls[2].document, "description"));
  EXPECT_FALSE(memberValue(calls[2].document, "showFileInMyTree"));
  EXPECT_EQ(memberValue(calls[3].document, "newParentFid"), "9");
  EXPECT_EQ(memberValue(calls[4].document, "shouldLock"), "false");
  EXPECT_EQ(memberValue(calls[4].document, "version"), "0");
}

TEST_F(SiteApiClientTest, CreateFolderWithoutValueFails) {
  login();
  // An answer with no fid member makes createFolder return 0, with code 8 and some error text.
  service.setAnswer("createFolder", "<newobject></newobject>");
  EXPECT_EQ(client.createFolder("f", "", 1), 0);
  EXPECT_EQ(client.errorCode(), 8);
  EXPECT_NE(client.errorText(), "");
}

TEST_F(SiteApiClientTest, UnknownMethodIsNeverSent) {
  // A method name the client has no entry for fails before any connection is made, so the server
  // counts no request. The fixture has not logged in, and without encryption no key request was
  // made either.
  auto answer = client.callMethod("pw", "noSuchMethod", "fid%i", {CallArgument::integer(1)});
  EXPECT_FALSE(answer);
  EXPECT_EQ(client.errorCode(), 8);
  EXPECT_EQ(client.errorText(), "Internal Error: method name noSuchMethod not found in map");
  EXPECT_EQ(service.server().requestCount(), 0u);
}

TEST_F(SiteApiClientTest, AccountAnswer) {
  login();
  // The answer member uid fills userid; quotaAvailable comes back as a double and
  // accountExpirationDate as the plain number given.
  service.setAnswer("getUserAccount",
                    answerDocument({{"quotaAvailable", "5000"}, {"uid", "8"},
                                    {"accountExpirationDate", "1900000000"}}));
  auto account = client.getUserAccount();
  ASSERT_TRUE(account);
  EXPECT_DOUBLE_EQ(account->quotaAvailable, 5000);
  EXPECT_EQ(account->userid, 8);
  EXPECT_EQ(account->accountExpirationDate, 1900000000);
}

TEST_F(SiteApiClientTest, PublishNewFileStreamsTicketThenBytes) {
  login();
  const std::string content = randomBytes(100000, 1);
  const std::string path = dir.file("report.bin");
  std::ofstream(path, std::ios::binary) << content;
  service.setUploadAnswer("4711");
  std::vector<int> progress;
  // Publishes under parent folder 30, with the callback recording each progress percentage
  // reported; the last one must be 100.
  int32_t fid = client.publishFile(path, "report.bin", "", 30,
                                   [&](int p) { progress.push_back(p); }, 1500);
  EXPECT_EQ(fid, 4711) << client.errorText();
  auto uploads = service.requestsTo(kUploadPath);
  ASSERT_EQ(uploads.size(), 1u);
  // The upload body is the ticket text T-1 followed directly by the file bytes, with no separator.
  EXPECT_EQ(uploads[0].body, "T-1" + content);
  EXPECT_EQ(uploads[0].from, "joe");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  const auto call = service.calls().back();
  // A new file goes through the publishFile call with versionPublish false, the given file name
  // and the machine id from login.
  EXPECT_EQ(memberValue(call.document, "versionPublish"), "false");
  EXPECT_EQ(memberValue(call.document, "teamroomFileName"), "report.bin");
  EXPECT_EQ(memberValue(call.document, "machineId"), "M-7");
}

TEST_F(SiteApiClientTest, PublishVersion) {
  login();
  const std::string path = dir.file("v.txt");
  std::ofstream(path, std::ios::binary) << "version two";
  // A new version uses the same publishFile method, with versionPublish true and the existing fid
  // 55.
  EXPECT_TRUE(client.publishVersionFile(path, "", 55));
  const auto call = service.calls().back();
  EXPECT_EQ(call.method, "publishFile");
  EXPECT_EQ(memberValue(call.document, "versionPublish"), "true");
  EXPECT_EQ(memberValue(call.document, "fid"), "55");
  EXPECT_EQ(service.requestsTo(kUploadPath).at(0).body, "T-1version two");
}

TEST_F(SiteApiClientTest, PublishFailures) {
  login();
  // The file is missing: the RPC call was made, no upload follows.
  EXPECT_EQ(client.publishFile(dir.file("missing"), "missing", "", 1), 0);
  EXPECT_EQ(client.errorText(), "File Not Found");
  // The missing file is reported with code 8 and the text File Not Found.
  EXPECT_EQ(client.errorCode(), 8);
  EXPECT_EQ(service.calls().back().method, "publishFile");
  EXPECT_TRUE(service.requestsTo(kUploadPath).empty());

  const std::string path = dir.file("f.txt");
  std::ofstream(path, std::ios::binary) << "data";
  // An upload answer that begins with EXCEPTION: becomes the error text with that prefix removed.
  service.setUploadAnswer("EXCEPTION:Quota exceeded for joe");
  EXPECT_EQ(client.publishFile(path, "f.txt", "", 1), 0);
  EXPECT_EQ(client.errorText(), "Quota exceeded for joe");

  // No ticket: nothing is uploaded.
  size_t uploadsBefore = service.requestsTo(kUploadPath).size();
  // Counting uploads beforehand lets the check below show that this failed call added none.
  service.setAnswer("publishFile", "<newobject></newobject>");
  EXPECT_FALSE(client.publishVersionFile(path, "", 3));
  EXPECT_EQ(client.errorCode(), 8);
  EXPECT_EQ(service.requestsTo(kUploadPath).size(), uploadsBefore);
}

TEST_F(SiteApiClientTest, RetrieveWritesTheFile) {
  login();
  service.setAnswer("retrieveFile", answerDocument({{"requestID", "R-5"}, {"fileName", "x"}}));
  const std::string content = randomBytes(70000, 2);
  service.setDownload(content);
  const std::string out = dir.file("out.bin");
  std::vector<int> progress;
  ASSERT_TRUE(client.retrieveFile(0, 12, out, [&](int p) { progress.push_back(p); }, 1500))
      << client.errorText();
  EXPECT_EQ(readFile(out), content);
  // The download request body is just the requestID from the retrieveFile answer, and
  // outputDirectory carries the whole output path.
  EXPECT_EQ(service.requestsTo(kDownloadPath).at(0).body, "R-5");
  EXPECT_EQ(memberValue(service.calls().back().document, "outputDirectory"), out);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(SiteApiClientTest, RetrieveFailuresLeaveAnEmptyFile) {
  login();
  service.setAnswer("retrieveFile", answerDocument({{"requestID", "R-5"}}));
  const std::string out = dir.file("out.bin");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  // An exception answer gives its text without the EXCEPTION prefix. A body shorter than its
  // Content-length, and a reply with no length at all, both give the incomplete-response error.
  const Case cases[] = {
      {"exception", [&] { service.setDownload("EXCEPTION File is gone", true); }, "File is gone"},
      {"short body",
       [&] { service.setDownloadRaw("HTTP/1.0 200 OK\r\nContent-length: 100\r\n\r\npartial"); },
       "ERROR incomplete response from server."},
      {"no length", [&] { service.setDownloadRaw("HTTP/1.0 200 OK\r\n\r\nbytes"); },
       "ERROR incomplete response from server."},
  };
  for (const Case& c : cases) {
    // Old content is written first, so finding an empty file proves that the failed download
    // truncated it.
    std::ofstream(out, std::ios::binary) << "old content";
    c.arrange();
    EXPECT_FALSE(client.retrieveFile(0, 12, out)) << c.name;
    EXPECT_EQ(client.errorText(), c.error) << c.name;
    EXPECT_TRUE(fs::exists(out)) << c.name;
    EXPECT_EQ(fs::file_size(out), 0u) << c.name;
  }
  // When the output file cannot be opened, the call fails with its own error text.
  EXPECT_FALSE(client.retrieveFile(0, 12, dir.file("no/such/folder/out.bin")));
  EXPECT_EQ(client.errorText(), "Unable to open output file");
}

// A file may begin with "EXCEPTION": an answer of exactly the size the node
// announced is the file; any other such answer is the servlet's error.
TEST_F(SiteApiClientTest, AFileThatBeginsWithExceptionIsTheFileWhenItsSizeIsKnown) {
  // The body is the same in each case; only the expected size passed to retrieveFile decides. Its
  // own length of 33 makes it the file, while 34 or -1 (size unknown) make it an error whose text
  // is what follows the prefix.
  login();
  service.setAnswer("retrieveFile", answerDocument({{"requestID", "R-5"}}));
  const std::string content = "EXCEPTION is how this file begins";
  const std::string out = dir.file("out.bin");
  struct Case {
    const char* name;
    int64_t expectedSize;
    bool isTheFile;
  };
  const Case cases[] = {
      {"the announced size", static_cast<int64_t>(content.size()), true},
      {"another size", static_cast<int64_t>(content.size()) + 1, false},
      {"size unknown", -1, false},
  };
  for (const Case& c : cases) {
    service.setDownload(content);
    EXPECT_EQ(client.retrieveFile(0, 12, out, nullptr, 1500, c.expectedSize), c.isTheFile) << c.name;
    // A rejected body leaves the output file empty.
    EXPECT_EQ(readFile(out), c.isTheFile ? content : "") << c.name;
    if (!c.isTheFile) {
      EXPECT_EQ(client.errorText(), "is how this file begins") << c.name;
    }
  }
  // A real error answer stays an error when the size is known.
  service.setDownload("EXCEPTION File is gone", true);
  // The error answer's length differs from 100, so it stays an error even though a size was given.
  EXPECT_FALSE(client.retrieveFile(0, 12, out, nullptr, 1500, 100));
  EXPECT_EQ(client.errorText(), "File is gone");
}

TEST_F(SiteApiClientTest, SilentServerTimesOut) {
  service.server().setSilent(true);
  // The silent server accepts the connection but never answers, so the 300 ms time-out must end
  // the call.
  client.setTimeout(std::chrono::milliseconds(300));
  EXPECT_FALSE(client.getNode(1));
  EXPECT_EQ(client.errorText(), "ERROR, timed out waiting for server");
  EXPECT_EQ(client.errorCode(), 8);
}

class EncryptedClientTest : public ::testing::Test {
 protected:
  // One key per process, shared by every test of this fixture.
  static const test::TestRsaKey& key() {
    static const test::TestRsaKey k;
    return k;
  }
  // The fake service is given the test key, so it can answer the key request and read the
  // encrypted calls.
  EncryptedClientTest() : service(&key()) {
    service.setAnswer("loginUser", loginAnswer());
  }
  FakeSiteService service;
  TempDir dir;
};

TEST_F(EncryptedClientTest, FullExchange) {
  SiteApiClient client(service.hostText().c_str(), "MySite", true, 32);
  // With encryption on, the constructor fetches the server key at once and must finish with no
  // error.
  ASSERT_EQ(client.errorCode(), 0) << client.errorText();
  ASSERT_TRUE(client.hasServerKey());
  auto keyRequests = service.requestsTo(kKeyPath);
  ASSERT_EQ(keyRequests.size(), 1u);
  // The key request is plain XML on a single line, tabs included, and it is sent with an empty
  // From header.
  EXPECT_EQ(keyRequests[0].body,
            "<newobject><bean name=\"rpcservlet.RPCMethodObject\"><member><name>rpcMethodName"
            "</name><type>java.lang.String</type>\t\t\t<value>SERVERKEY.getCPublicKey</value>"
            "</member></bean></newobject>");
  EXPECT_EQ(keyRequests[0].from, "");

  // Login and the later calls go out encrypted, yet the service reads them, so their members can
  // still be checked.
  ASSERT_TRUE(client.loginUser("joe", "pw", "M-7")) << client.errorText();
  EXPECT_EQ(client.session()->sessionId, "S-42");
  service.setAnswer("getChildNodes", nodeArrayAnswer({1, 2}));
  auto nodes = client.getChildNodes(0);
  ASSERT_TRUE(nodes) << client.errorText();
  EXPECT_EQ(client.nodeCount(), 2);
  auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "loginUser");
  EXPECT_EQ(memberValue(calls[0].document, "machineid"), "M-7");
  EXPECT_EQ(memberValue(calls[1].document, "sessionid"), "S-42");

  // Upload bytes travel scrambled with the call password.
  const std::string content = randomBytes(5000, 9);
  const std::string path = dir.file("secret.bin");
  std::ofstream(path, std::ios::binary) << content;
  service.setUploadAnswer("77");
  EXPECT_EQ(client.publishFile(path, "secret.bin", "", 1), 77) << client.errorText();
  const std::string wire = service.requestsTo(kUploadPath).at(0).body;
  // The first three bytes, the ticket, are skipped. lastUploadPlain gives what the service
  // recovered from the scrambled wire bytes.
  EXPECT_NE(wire.substr(3), content);
  EXPECT_EQ(service.lastUploadPlain(), content);

  // Downloads come scrambled and are written plain.
  service.setAnswer("retrieveFile", answerDocument({{"requestID", "R-1"}}));
  service.setDownload(content);
  const std::string out = dir.file("back.bin");
  ASSERT_TRUE(client.retrieveFile(0, 77, out)) << client.errorText();
  EXPECT_EQ(readFile(out), content);

  // A file that begins with "EXCEPTION" comes down whole here too.
  const std::string word = "EXCEPTION at the start of an encrypted file";
  service.setDownload(word);
  // The expected size is the word's own length, which is what lets this body count as the file.
  ASSERT_TRUE(client.retrieveFile(0, 77, out, nullptr, 1500, static_cast<int64_t>(word.size())))
      << client.errorText();
  EXPECT_EQ(readFile(out), word);
}

// A sibling (one client per thread that sends) speaks for the same login:
// the same session, login text and server key, without asking the server
// for the key or a session again.
TEST_F(EncryptedClientTest, ASiblingCarriesTheSessionAndKeyWithoutAsking) {
  SiteApiClient client(service.hostText().c_str(), "MySite", true, 32);
  ASSERT_TRUE(client.loginUser("joe", "pw", "M-7")) << client.errorText();
  // The sibling is used through a pointer; encryption, key, session and machine id all come over
  // from client.
  const auto sibling = client.sibling();
  ASSERT_TRUE(sibling->encryption());
  EXPECT_TRUE(sibling->hasServerKey());
  ASSERT_TRUE(sibling->session());
  EXPECT_EQ(sibling->session()->sessionId, "S-42");
  EXPECT_EQ(sibling->machineId(), "M-7");
  EXPECT_EQ(service.requestsTo(kKeyPath).size(), 1u) << "the key is not fetched again";

  service.setAnswer("getChildNodes", nodeArrayAnswer({5}));
  ASSERT_TRUE(sibling->getChildNodes(0)) << sibling->errorText();
  const auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2u) << "no second login";
  EXPECT_EQ(calls[1].method, "getChildNodes");
  // The sibling's call uses the shared session and sends joe as From.
  EXPECT_EQ(memberValue(calls[1].document, "sessionid"), "S-42");
  EXPECT_EQ(calls[1].from, "joe");
}

TEST_F(EncryptedClientTest, KeyFailureMeansNothingIsSent) {
  // A key answer carrying a message makes construction fail, with that message as the error text.
  service.setKeyAnswer(answerDocument({{"message", "Key store unavailable"}}));
  SiteApiClient client(service.hostText().c_str(), "MySite", true, 32);
  EXPECT_EQ(client.errorCode(), 8);
  EXPECT_EQ(client.errorText(), "Key store unavailable");
  EXPECT_FALSE(client.hasServerKey());
  // Without a key, encrypted calls are refused before sending: no RPC reaches the service, and the
  // only recorded request is the key request.
  EXPECT_FALSE(client.loginUser("joe", "pw", std::nullopt));
  EXPECT_EQ(client.errorCode(), 8);
  EXPECT_EQ(client.errorText(), "ERROR no encryption key from server; the request was not sent.");
  EXPECT_TRUE(service.calls().empty());
  EXPECT_EQ(service.server().requestCount(), 1u);  // the key request only
}

TEST_F(EncryptedClientTest, KeyAnswerWithoutTwoTokensLeavesNoKey) {
  // Key text that does not split into two tokens leaves the client without a key but reports no
  // error, unlike a key answer with a message.
  for (const char* text : {"", "12345", "abc def"}) {
    service.setKeyAnswer(answerDocument({{"key", text}}));
    SiteApiClient client(service.hostText().c_str(), "MySite", true, 32);
    EXPECT_EQ(client.errorCode(), 0) << text;
    EXPECT_FALSE(client.hasServerKey()) << text;
  }
}

TEST_F(EncryptedClientTest, UndecodableAnswerEndsTheCallWithAnError) {
  SiteApiClient client(service.hostText().c_str(), "MySite", true, 32);
  ASSERT_TRUE(client.hasServerKey());
  // An RPC answer that is neither scrambled nor compressed must fail the call, with an error text
  // that starts with the decode-failure prefix.
  service.setRawRpcAnswer(std::string("this is neither scrambled nor compressed"));
  EXPECT_FALSE(client.loginUser("joe", "pw", std::nullopt));
  EXPECT_EQ(client.errorCode(), 8);
  EXPECT_EQ(client.errorText().rfind("ERROR unable to decode answer from server", 0), 0u)
      << client.errorText();
}

TEST(PlainClientTest, WithoutEncryptionNoKeyRequestAndPlainBody) {
  FakeSiteService service;
  service.setAnswer("loginUser", loginAnswer());
  SiteApiClient client(service.hostText().c_str(), "MySite", false, 32);
  ASSERT_TRUE(client.loginUser("joe", "pw", std::nullopt));
  // With encryption off, no key request is made and the RPC body is the plain XML document,
  // starting with <newobject> and a newline.
  EXPECT_TRUE(service.requestsTo(kKeyPath).empty());
  auto rpc = service.server().requests().at(0);
  EXPECT_EQ(rpc.body.rfind("<newobject>\n", 0), 0u);
}

}  // namespace
}  // namespace vxa
