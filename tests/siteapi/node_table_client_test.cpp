// SiteApiClient::getDescendantNodeTable, which decodes the answer as it
// arrives, against the whole-answer way (callMethod for the whole text, then
// NodeArrayDecoder): the same records, node count and error texts, for plain
// and encrypted calls, answers sent in many small pieces, and answers that
// are refused.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "fake_site_service.h"
#include "scripted_server.h"
#include "siteapi/bean_decoders.h"
#include "siteapi/call_argument.h"
#include "siteapi/site_api_client.h"

namespace vxa {
namespace {

using test::answerDocument;
using test::FakeSiteService;

// The %s, %i and %b placeholders match, in order, the text, integer and boolean CallArguments
// passed in throughWholeAnswer.
constexpr char kFormat[] = "sessionid%s, fid%i, light%b";

// Builds one bean in compact form without indentation, holding the members that kept compares.
std::string node(int fid, const std::string& name, int parent) {
  auto m = [](const std::string& n, const std::string& t, const std::string& v) {
    return "<member><name>" + n + "</name><type>" + t + "</type><value>" + v + "</value></member>";
  };
  return "<bean name=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">" + m("name", "java.lang.String", name) +
         m("fid", "java.lang.Integer", std::to_string(fid)) +
         m("parentFID", "java.lang.Integer", std::to_string(parent)) + m("nodeType", "java.lang.Integer", "1") +
         m("currentVersion", "java.lang.Integer", "2") + m("fileSize", "java.lang.Long", "123") +
         m("upToDate", "java.lang.Boolean", "true") + m("contentHash", "java.lang.String", "ab12") + "</bean>\n";
}

std::string nodes(int count) {
  std::string beans;
  // fids run from 100 and every parent is 1; each name carries an &amp; entity and non-ASCII UTF-8
  // bytes, so both ways must decode them alike.
  for (int i = 0; i < count; ++i) beans += node(100 + i, "file &amp; " + std::to_string(i) + " \xC3\xA9.txt", 1);
  return "<newobject><array length=\"" + std::to_string(count) +
         "\" type=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n" + beans + "</array></newobject>\n";
}

// Tuples compare member by member, so two records count as equal when every listed member matches;
// members left out of the list are never compared.
auto kept(const NodeObject& n) {
  return std::tie(n.name, n.fid, n.parentFID, n.nodeType, n.creationDate, n.currentVersion, n.upToDate,
                  n.lockState, n.fileSize, n.contentHash, n.lockLocation);
}

// The records a call gave, or its error text.
using Result = std::variant<std::vector<NodeObject>, std::string>;

// The whole-answer way makes one callMethod for the full text and then runs NodeArrayDecoder over
// it; an answer without a node list is given the same error text that the table way is expected to
// give.
Result throughWholeAnswer(SiteApiClient& client, int32_t fid) {
  const auto answer = client.callMethod("pw", "getDescendantNodes", kFormat,
                                        {CallArgument::text(std::nullopt), CallArgument::integer(fid),
                                         CallArgument::boolean(false)});
  if (!answer) return client.errorText();
  NodeArrayDecoder decoder;
  decoder.parse(*answer);
  if (!decoder.nodes()) return std::string("ERROR no node list in answer from server.");
  // NodeArrayDecoder ends its list with an end record, and dropping it lines the list up row for
  // row with the table, which has none.
  decoder.nodes()->pop_back();  // the end record
  return std::move(*decoder.nodes());
}

Result throughTable(SiteApiClient& client, int32_t fid) {
  const auto table = client.getDescendantNodeTable(fid);
  if (!table) return client.errorText();
  std::vector<NodeObject> records;
  for (size_t i = 0; i < table->size(); ++i) records.push_back(table->nodeObject(i));
  // After a successful call, nodeCount must equal the number of rows in the table.
  EXPECT_EQ(client.nodeCount(), static_cast<int>(records.size()));
  return records;
}

// Index 0 holds records and index 1 an error text; when the kinds differ, the message shows
// whichever error text is present.
void expectSameResult(const Result& expected, const Result& got, const std::string& what) {
  ASSERT_EQ(expected.index(), got.index()) << what << ": "
                                           << (got.index() == 1 ? std::get<1>(got) : std::get<1>(expected));
  if (expected.index() == 1) {
    EXPECT_EQ(std::get<1>(got), std::get<1>(expected)) << what;
    return;
  }
  const auto& a = std::get<0>(expected);
  const auto& b = std::get<0>(got);
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(kept(a[i]) == kept(b[i])) << what << ", record " << i;
}

struct Case {
  const char* what;
  std::string answer;
  // Passed to setMaxAnswerLength before both calls of a case.
  int64_t maxAnswerLength;
  std::string expectedError;  // empty: the call succeeds
};

// In the cut case, the first bean starts before offset 100, so the cut lands three bytes into the
// second bean's start tag; the HTTP answer itself stays complete, and both ways are expected to
// succeed alike.
std::vector<Case> cases() {
  const std::string three = nodes(3);
  constexpr int64_t kNoLimit = SiteApiClient::kDefaultMaxAnswerLength;
  return {
      {"three nodes", three, kNoLimit, ""},
      {"an empty folder", nodes(0), kNoLimit, ""},
      {"two thousand nodes", nodes(2000), kNoLimit, ""},
      {"server exception", answerDocument({{"message", "Invalid session"}}), kNoLimit, "Invalid session"},
      {"no list", answerDocument({{"fid", "4"}}), kNoLimit, "ERROR no node list in answer from server."},
      {"document cut inside a tag", three.substr(0, three.find("<bean", 100) + 3), kNoLimit, ""},
      {"announced beyond the limit", three, 200, "ERROR response from server too large."},
  };
}

void runCases(FakeSiteService& service, bool encryption) {
  for (const Case& c : cases()) {
    service.setAnswer("getDescendantNodes", c.answer);
    // A new client for each case means an error text left by one case cannot leak into the next,
    // since a later success does not clear it; both ways share this client, so each case makes two
    // requests.
    SiteApiClient client(service.hostText().c_str(), "Site", encryption, 32);
    client.setTimeout(std::chrono::seconds(20));
    client.setMaxAnswerLength(c.maxAnswerLength);
    const Result whole = throughWholeAnswer(client, 1);
    const Result table = throughTable(client, 1);
    expectSameResult(whole, table, c.what);
    if (!c.expectedError.empty()) {
      ASSERT_EQ(table.index(), 1u) << c.what;
      EXPECT_EQ(std::get<1>(table), c.expectedError) << c.what;
      EXPECT_EQ(client.errorCode(), 8) << c.what;
    } else {
      EXPECT_EQ(table.index(), 0u) << c.what;
    }
  }
}

TEST(NodeTableClientTest, PlainAnswersGiveWhatTheWholeAnswerGives) {
  FakeSiteService service;
  runCases(service, false);
}

TEST(NodeTableClientTest, EncryptedAnswersGiveWhatTheWholeAnswerGives) {
  static const test::TestRsaKey key;
  FakeSiteService service(&key);
  runCases(service, true);

  // Answers that do not unscramble and gunzip, or grow beyond the limit.
  SiteApiClient client(service.hostText().c_str(), "Site", true, 32);
  // The failure cases below exercise decoding only if the client holds the server key and so calls
  // encrypted.
  ASSERT_TRUE(client.hasServerKey());
  service.setRawRpcAnswer(std::string("neither scrambled nor compressed"));
  const Result whole = throughWholeAnswer(client, 1);
  const Result table = throughTable(client, 1);
  expectSameResult(whole, table, "undecodable");
  ASSERT_EQ(table.index(), 1u);
  // rfind at position 0 checks only the prefix, because the rest of the text depends on how
  // decoding failed.
  EXPECT_EQ(std::get<1>(table).rfind("ERROR unable to decode answer from server: ", 0), 0u) << std::get<1>(table);

  // nullopt returns the service to its normal encoded answers.
  service.setRawRpcAnswer(std::nullopt);
  service.setAnswer("getDescendantNodes", nodes(500));  // compresses far below its plain length
  // Five hundred similar beans compress well, so the bytes on the wire stay under 20000 while the
  // decoded text is larger, and the limit trips after decompression rather than on the announced
  // length.
  client.setMaxAnswerLength(20000);
  expectSameResult(throughWholeAnswer(client, 1), throughTable(client, 1), "too large after decompression");
  // errorText reflects the table call, which was made last.
  EXPECT_EQ(client.errorText(), "ERROR answer from server too large after decompression.");
}

TEST(NodeTableClientTest, AnswerInSmallSendsAndCutAnswers) {
  const std::string answer = nodes(40);
  size_t piece = 1;
  std::string wire = test::httpAnswer(answer);
  // The handler captures wire and piece by reference, so changing them between posts changes the
  // next reply without a new server.
  test::ScriptedServer server([&](const test::ScriptedRequest&) {
    test::ScriptedReply reply;
    // Pieces of 1 and 3 bytes split the head, the tags and the entities at many points; the last
    // piece may be shorter than piece.
    for (size_t pos = 0; pos < wire.size(); pos += piece) reply.chunks.push_back(wire.substr(pos, piece));
    return reply;
  });
  for (size_t p : {1, 3, 700}) {
    piece = p;
    SiteApiClient client(server.hostText().c_str(), "Site", false, 32);
    client.setTimeout(std::chrono::seconds(20));
    const Result whole = throughWholeAnswer(client, 1);
    const Result table = throughTable(client, 1);
    expectSameResult(whole, table, "pieces of " + std::to_string(p));
    ASSERT_EQ(table.index(), 0u);
    EXPECT_EQ(std::get<0>(table).size(), 40u);
  }
  // The server closes before the announced length: refused, whatever the
  // records decoded so far.
  wire = test::httpAnswer(answer).substr(0, answer.size() / 2);
  piece = 512;
  SiteApiClient client(server.hostText().c_str(), "Site", false, 32);
  client.setTimeout(std::chrono::seconds(20));
  const Result whole = throughWholeAnswer(client, 1);
  const Result table = throughTable(client, 1);
  expectSameResult(whole, table, "cut by the server");
  EXPECT_EQ(client.errorText(), "ERROR incomplete response from server.");
}

}  // namespace
}  // namespace vxa
