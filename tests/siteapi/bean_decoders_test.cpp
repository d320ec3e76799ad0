/*
 * Tests the decoders that turn server answers into objects. Each decoder parses one XML answer of
 * newobject, array, bean and member elements through BeanXmlParser. It exposes its own result: a
 * node list ending in an end record, one node, a ticket, a session, an account, an exception
 * message, or the last text or integer. The helpers member, nodeBean and nodeArray build answers
 * in one fixed layout, so each test varies a single thing: counts, letter case, entities, lengths,
 * a cut document or a number.
 */
#include "siteapi/bean_decoders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vxa {
namespace {

// The value is pasted in as given, so callers write entity references themselves; the indentation
// between elements does not reach the decoded values.
std::string member(const std::string& name, const std::string& type, const std::string& value) {
  return "      <member>\n        <name>" + name + "</name>\n        <type>" + type +
         "</type>\n        <value>" + value + "</value>\n      </member>\n";
}

// Only name, fid, parentFID, nodeType, upToDate and creationDate are written; every other field
// keeps its initial value.
std::string nodeBean(int fid, const std::string& name, int parent, int type, bool upToDate) {
  return "    <bean name=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n" +
         member("name", "java.lang.String", name) +
         member("fid", "java.lang.Integer", std::to_string(fid)) +
         member("parentFID", "java.lang.Integer", std::to_string(parent)) +
         member("nodeType", "java.lang.Integer", std::to_string(type)) +
         member("upToDate", "java.lang.Boolean", upToDate ? "true" : "false") +
         member("creationDate", "java.util.Date", "1700000000") + "    </bean>\n";
}

// The announced length is written apart from the beans, so a test can announce a count the beans
// do not match.
std::string nodeArray(int length, const std::string& beans) {
  return "<?xml version=\"1.0\"?>\n<newobject>\n  <array length=\"" + std::to_string(length) +
         "\" type=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n" + beans +
         "  </array>\n</newobject>\n";
}

// Three beans give count 3 but four records, because the decoder appends an end record after the
// real ones.
TEST(NodeArrayDecoderTest, ThreeNodesAndTheEndRecord) {
  const std::string answer =
      nodeArray(3, nodeBean(10, "Docs", 1, 2, true) + nodeBean(11, "a &amp; b.txt", 10, 1, false) +
                       nodeBean(12, "c.txt", 10, 1, true));
  NodeArrayDecoder d;
  EXPECT_TRUE(d.parse(answer));
  ASSERT_TRUE(d.nodes());
  const auto& nodes = *d.nodes();
  EXPECT_EQ(d.count(), 3);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].name, "Docs");
  EXPECT_EQ(nodes[0].fid, 10);
  EXPECT_EQ(nodes[0].nodeType, 2);
  // "&amp;" in the written name comes out as a single "&".
  EXPECT_EQ(nodes[1].name, "a & b.txt");
  EXPECT_EQ(nodes[1].parentFID, 10);
  EXPECT_FALSE(nodes[1].upToDate);
  EXPECT_TRUE(nodes[2].upToDate);
  EXPECT_EQ(nodes[2].creationDate, 1700000000);
  // The end record keeps every initial value.
  EXPECT_EQ(nodes[3].fid, -1);
  EXPECT_FALSE(nodes[3].name);
  EXPECT_EQ(nodes[3].parentFID, -1);
  EXPECT_EQ(nodes[3].nodeType, 0);
}

TEST(NodeArrayDecoderTest, Utf8NamesAreKeptByteForByte) {
  // Each name as the server writes it (markup characters as references,
  // everything else as its UTF-8 bytes) and as it must come out.
  const std::pair<std::string, std::string> names[] = {
      {"na\xC3\xAFve caf\xC3\xA9.txt", "na\xC3\xAFve caf\xC3\xA9.txt"},
      {"\xC3\xA9.txt", "\xC3\xA9.txt"},    // NFC
      {"e\xCC\x81.txt", "e\xCC\x81.txt"},  // NFD: e and a combining accent
      {"\xE6\x97\xA5\xE8\xAA\x8C.txt", "\xE6\x97\xA5\xE8\xAA\x8C.txt"},
      {"\xF0\x9F\x98\x80 smile", "\xF0\x9F\x98\x80 smile"},
      {"a&amp;b&lt;c&gt;&quot;q&quot;.txt", "a&b<c>\"q\".txt"},
      {"back\\slash", "back\\slash"},
      {" lead and trail ", " lead and trail "},
      {"Meeting: notes?.txt", "Meeting: notes?.txt"},
  };
  std::string beans;
  int fid = 100;
  // Fids run from 100 upward so each record can be matched to its name by position.
  for (const auto& [written, name] : names) beans += nodeBean(fid++, written, 1, 1, true);
  NodeArrayDecoder d;
  ASSERT_TRUE(d.parse(nodeArray(static_cast<int>(std::size(names)), beans)));
  ASSERT_EQ(d.count(), static_cast<int>(std::size(names)));
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(d.nodes()->at(i).name, names[i].second) << i;
    EXPECT_EQ(d.nodes()->at(i).fid, 100 + static_cast<int>(i));
  }
  // The single-node and ticket answers keep the bytes too.
  NodeDecoder node;
  // The single-node decoder takes its node from an array of one. The ticket decoder reads members
  // straight under newobject, with no bean.
  node.parse(nodeArray(1, nodeBean(7, "e\xCC\x81 &amp; \xE6\x97\xA5", 1, 1, true)));
  EXPECT_EQ(node.node().name, "e\xCC\x81 & \xE6\x97\xA5");
  TicketDecoder ticket;
  ticket.parse("<newobject>" + member("requestID", "java.lang.String", "R1") +
               member("fileName", "java.lang.String", "\xF0\x9F\x98\x80.txt") + "</newobject>");
  EXPECT_EQ(ticket.ticket().fileName, "\xF0\x9F\x98\x80.txt");
}

TEST(NodeArrayDecoderTest, EmptyFolderGivesOnlyTheEndRecord) {
  NodeArrayDecoder d;
  // An empty array still produces a list, holding only the end record.
  d.parse(nodeArray(0, ""));
  ASSERT_TRUE(d.nodes());
  EXPECT_EQ(d.count(), 0);
  ASSERT_EQ(d.nodes()->size(), 1u);
  EXPECT_EQ(d.nodes()->at(0).fid, -1);
}

TEST(NodeArrayDecoderTest, NoArrayGivesNoList) {
  NodeArrayDecoder d;
  // A member with no array around it gives no list at all: nodes() tests false and count() is 0,
  // unlike the empty folder above.
  d.parse("<newobject>" + member("fid", "java.lang.Integer", "3") + "</newobject>");
  EXPECT_FALSE(d.nodes());
  EXPECT_EQ(d.count(), 0);
}

TEST(NodeArrayDecoderTest, IrregularAnswersNeverOverrun) {
  struct Case {
    const char* name;
    std::string answer;
    int count;
    std::vector<int> fids;  // every record, end record included
  };
  const std::string foreignBean =
      "<bean name=\"viruraved.xmlsiteapi2.remoteobjects.Other\">" +
      member("fid", "java.lang.Integer", "99") + "</bean>";
  // Three beans under an announced 2 keep only the first two. A lone bean under 5 gives count 1. A
  // bean before the array is not read, and a member after the last bean leaves fid 8 alone. The
  // foreign bean is skipped though 2 were announced, and only the first array is read. A negative
  // length keeps the bean out, while a length of two billion still gives just the one bean
  // present. Every list ends with -1.
  const Case cases[] = {
      {"more beans than announced", nodeArray(2, nodeBean(1, "a", 0, 1, true) +
                                                     nodeBean(2, "b", 0, 1, true) +
                                                     nodeBean(3, "c", 0, 1, true)),
       2, {1, 2, -1}},
      {"fewer beans than announced", nodeArray(5, nodeBean(1, "a", 0, 1, true)), 1, {1, -1}},
      {"beans before the array",
       nodeBean(7, "early", 0, 1, true) + nodeArray(1, nodeBean(8, "x", 0, 1, true)), 1,
       {8, -1}},
      {"members outside a node bean",
       nodeArray(1, nodeBean(8, "x", 0, 1, true) + member("fid", "java.lang.Integer", "55")), 1,
       {8, -1}},
      {"other beans are not nodes", nodeArray(2, foreignBean + nodeBean(4, "y", 0, 1, true)), 1,
       {4, -1}},
      {"second array ignored",
       nodeArray(1, nodeBean(1, "a", 0, 1, true)) + nodeArray(1, nodeBean(2, "b", 0, 1, true)), 1,
       {1, -1}},
      {"negative length", nodeArray(-4, nodeBean(1, "a", 0, 1, true)), 0, {-1}},
      {"huge announced length", nodeArray(2000000000, nodeBean(1, "a", 0, 1, true)), 1, {1, -1}},
  };
  for (const Case& c : cases) {
    NodeArrayDecoder d;
    d.parse(c.answer);
    ASSERT_TRUE(d.nodes()) << c.name;
    EXPECT_EQ(d.count(), c.count) << c.name;
    std::vector<int> fids;
    for (const NodeObject& n : *d.nodes()) fids.push_back(n.fid);
    EXPECT_EQ(fids, c.fids) << c.name;
  }
}

TEST(ExceptionDecoderTest, LaterWrappedMessageWins) {
  // The fid member is no message. wrappedExceptionMessage, coming after message, replaces it, and
  // its entities are decoded.
  const std::string answer =
      "<newobject>\n  <bean name=\"viruraved.xmlsiteapi2.remoteobjects.SiteApiException\">\n" +
      member("message", "java.lang.String", "Invalid Password") +
      member("fid", "java.lang.Integer", "12") +
      member("wrappedExceptionMessage", "java.lang.String", "Session expired &lt;3&gt;") +
      "  </bean>\n</newobject>\n";
  ExceptionDecoder d;
  d.parse(answer);
  EXPECT_TRUE(d.isException());
  EXPECT_EQ(d.message(), "Session expired <3>");

  // Without a wrapped message, the plain message is used.
  ExceptionDecoder onlyMessage;
  onlyMessage.parse("<newobject>" + member("message", "java.lang.String", "Invalid Password") +
                    "</newobject>");
  EXPECT_EQ(onlyMessage.message(), "Invalid Password");
}

TEST(ExceptionDecoderTest, LongMessageIsCutBeforeACharacterThatWouldNotFit) {
  // 1022 bytes and then "é": the cut at 1023 bytes would split it.
  ExceptionDecoder d;
  // The 1022 'm's plus the two-byte character make 1024 bytes, one past the 1023-byte limit. The
  // message therefore ends after the 'm's, and nothing after them is kept.
  d.parse("<newobject>" +
          member("message", "java.lang.String", std::string(1022, 'm') + "\xC3\xA9 more") +
          "</newobject>");
  EXPECT_EQ(d.message(), std::string(1022, 'm'));
  ExceptionDecoder named;
  // Multi-byte characters well under the limit come through whole, quotes included.
  const std::string text = "An item named \"\xE6\x97\xA5\xE8\xAA\x8C.txt\" already exists";
  named.parse("<newobject>" + member("message", "java.lang.String", text) + "</newobject>");
  EXPECT_EQ(named.message(), text);
}

TEST(ExceptionDecoderTest, OrdinaryAnswersAndEmptyMessagesAreNoException) {
  ExceptionDecoder plain;
  // Here "message" is the value of a name member, not a member called message, so it raises no
  // exception. A message member with empty text counts as none either.
  plain.parse(nodeArray(1, nodeBean(1, "message", 0, 1, true)));
  EXPECT_FALSE(plain.isException());
  ExceptionDecoder empty;
  empty.parse("<newobject>" + member("message", "java.lang.String", "") + "</newobject>");
  EXPECT_FALSE(empty.isException());
}

TEST(ExceptionDecoderTest, MessageIsCutAtItsLimit) {
  ExceptionDecoder d;
  d.parse("<newobject>" + member("message", "java.lang.String", std::string(5000, 'm')) +
          "</newobject>");
  // 5000 single-byte characters are cut at exactly 1023.
  EXPECT_EQ(d.message(), std::string(1023, 'm'));
}

TEST(BeanXmlParserTest, EntitiesAreDecodedOnlyInStringValues) {
  struct Case {
    const char* type;
    const char* value;
    const char* expected;
  };
  // Entities are decoded only when the type is exactly java.lang.String. Numeric references in
  // decimal, or in hex with either x, are decoded. References to 0, to a surrogate, beyond
  // 0x10FFFF, with no digits, a stray letter or too many digits all vanish. Unknown names and
  // upper-case AMP vanish too. An & with no semicolon after it stays as written, even at the end.
  const Case cases[] = {
      {"java.lang.String", "a &amp; b &lt;c&gt; &apos;d&apos; &quot;e&quot;", "a & b <c> 'd' \"e\""},
      {"java.lang.Integer", "&amp;&lt;&gt;", "&amp;&lt;&gt;"},
      // Character references become the UTF-8 bytes of their character;
      // references to no character XML can hold are dropped.
      {"java.lang.String", "caf&#233; &#x41;&#X1F600;", "caf\xC3\xA9 A\xF0\x9F\x98\x80"},
      {"java.lang.String", "&#0;&#xD800;&#x110000;&#;&#x;&#12a;&#99999999999;.", "."},
      {"java.lang.String", "&unknown;x&AMP;", "x"},
      {"java.lang.String", "AT&T no semicolon", "AT&T no semicolon"},
      {"java.lang.String", "tail &", "tail &"},
      {"java.lang.string", "&amp;", "&amp;"},  // the type must match exactly
  };
  for (const Case& c : cases) {
    TextDecoder d;
    d.parse("<bean>" + member("description", c.type, c.value) + "</bean>");
    ASSERT_TRUE(d.text()) << c.value;
    EXPECT_EQ(*d.text(), c.expected) << c.type << " " << c.value;
  }
}

TEST(BeanXmlParserTest, StringTypeAppliesToOneTextOnly) {
  // After a decoded string value the remembered type is cleared, so a
  // following value without its own type passes unchanged.
  TextDecoder d;
  d.parse("<member><type>java.lang.String</type><value>&amp;</value><value>&amp;</value></member>");
  // The first value decodes to "&". The second, with no type left, replaces it with "&amp;"
  // unchanged, since the decoder keeps the last text.
  EXPECT_EQ(d.text(), "&amp;");
}

TEST(BeanXmlParserTest, DocumentCutInsideATagKeepsEarlierMembers) {
  const std::string full = "<newobject>" + member("fid", "java.lang.Integer", "44") +
                           member("name", "java.lang.String", "later.txt") + "</newobject>";
  // The cuts end three bytes into "<value>", four into "</member" and three into "later.txt", so
  // the document stops inside a start tag, an end tag and a text.
  const std::string cuts[] = {
      full.substr(0, full.find("<value>later") + 3),       // inside a start tag
      full.substr(0, full.rfind("</member") + 4),           // inside an end tag
      full.substr(0, full.find("later.txt") + 3),           // inside a value text
  };
  for (const std::string& cut : cuts) {
    NodeDecoder d;
    // Each cut fails with the malformed text, yet fid 44, read in full before the cut, is kept.
    EXPECT_FALSE(d.parse(cut)) << cut;
    EXPECT_EQ(d.errorText(), "Xml is malformed...");
    EXPECT_EQ(d.node().fid, 44);
  }
  NodeDecoder whole;
  EXPECT_TRUE(whole.parse(full));
  EXPECT_EQ(whole.errorText(), "");
  EXPECT_EQ(whole.node().name, "later.txt");
}

TEST(BeanXmlParserTest, ElementAndMemberNamesInAnyLetterCase) {
  // Element names, attribute names, member names and the bean name's value all match in any letter
  // case. The type keeps its exact spelling, so the string is still decoded.
  const std::string answer =
      "<NEWOBJECT><ARRAY LENGTH=\"1\"><BEAN NAME=\"viruraved.xmlsiteapi2.remoteobjects.NODEOBJECT\">"
      "<MEMBER><NAME>FID</NAME><TYPE>java.lang.Integer</TYPE><VALUE>31</VALUE></MEMBER>"
      "<Member><Name>lockuser</Name><Type>java.lang.String</Type><Value>Ann &amp; Bob</Value>"
      "</Member></BEAN></ARRAY></NEWOBJECT>";
  NodeArrayDecoder d;
  d.parse(answer);
  ASSERT_TRUE(d.nodes());
  ASSERT_EQ(d.count(), 1);
  EXPECT_EQ(d.nodes()->at(0).fid, 31);
  EXPECT_EQ(d.nodes()->at(0).lockUser, "Ann & Bob");
}

TEST(NodeDecoderTest, EveryMemberFillsItsField) {
  // The bean here is named only "x", yet NodeDecoder still fills every field. subscribed, given as
  // "1", reads as true.
  std::string answer = "<newobject><array length=\"1\"><bean name=\"x\">";
  answer += member("name", "java.lang.String", "n") + member("fid", "java.lang.Integer", "1") +
            member("creatorID", "java.lang.Long", "2") + member("creator", "java.lang.String", "c") +
            member("creatorEmail", "java.lang.String", "e@x") +
            member("description", "java.lang.String", "d") +
            member("iconUrl", "java.lang.String", "i") +
            member("parentFID", "java.lang.Integer", "3") +
            member("creationDate", "java.util.Date", "4") +
            member("subscribed", "java.lang.Boolean", "1") +
            member("upToDate", "java.lang.Boolean", "true") +
            member("usersVersion", "java.lang.Integer", "5") +
            member("lockUserUD", "java.lang.Integer", "6") +
            member("lockUser", "java.lang.String", "lu") +
            member("lockState", "java.lang.Boolean", "true") +
            member("lockLocation", "java.lang.String", "ll") +
            member("location", "java.lang.String", "loc") +
            member("machineID", "java.lang.String", "m") +
            member("lockDate", "java.util.Date", "7") +
            member("lockIconUrl", "java.lang.String", "li") +
            member("notification", "java.lang.Boolean", "true") +
            member("iconName", "java.lang.String", "in") +
            member("billingID", "java.lang.Long", "8") +
            member("nodeType", "java.lang.Integer", "1") +
            member("authority", "java.lang.Integer", "9") +
            member("unknownMember", "java.lang.Integer", "77") + "</bean></array></newobject>";
  NodeDecoder d;
  d.parse(answer);
  const NodeObject& n = d.node();
  EXPECT_EQ(n.name, "n");
  EXPECT_EQ(n.fid, 1);
  EXPECT_EQ(n.creatorID, 2);
  EXPECT_EQ(n.creator, "c");
  EXPECT_EQ(n.creatorEmail, "e@x");
  EXPECT_EQ(n.description, "d");
  EXPECT_EQ(n.iconUrl, "i");
  EXPECT_EQ(n.parentFID, 3);
  EXPECT_EQ(n.creationDate, 4);
  EXPECT_TRUE(n.subscribed);
  EXPECT_TRUE(n.upToDate);
  EXPECT_EQ(n.usersVersion, 5);
  EXPECT_EQ(n.lockUserUD, 6);
  EXPECT_EQ(n.lockUser, "lu");
  EXPECT_TRUE(n.lockState);
  EXPECT_EQ(n.lockLocation, "ll");
  EXPECT_EQ(n.location, "loc");
  EXPECT_EQ(n.machineID, "m");
  EXPECT_EQ(n.lockDate, 7);
  EXPECT_EQ(n.lockIconUrl, "li");
  EXPECT_TRUE(n.notification);
  EXPECT_EQ(n.iconName, "in");
  EXPECT_EQ(n.billingID, 8);
  EXPECT_EQ(n.nodeType, 1);
  EXPECT_EQ(n.authority, 9);
}

TEST(DecoderConversionTest, BooleansAndNumbers) {
  // Only "false" and "f" read as false; any other text, including "0", the empty string and
  // "False", reads as true.
  const std::pair<const char*, bool> flags[] = {
      {"false", false}, {"f", false}, {"true", true}, {"1", true}, {"0", true}, {"", true},
      {"False", true}};
  for (const auto& [text, expected] : flags) EXPECT_EQ(valueToBool(text), expected) << text;
  // Leading blanks and a sign are taken, reading stops at the first non-digit, and no digits gives
  // 0. Values beyond 32 bits clamp to 2147483647 or -2147483648.
  const std::pair<const char*, int32_t> numbers[] = {
      {"42", 42}, {" -7", -7}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"+5", 5},
      {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const auto& [text, expected] : numbers) EXPECT_EQ(valueToInt32(text), expected) << text;
}

TEST(BeanXmlParserTest, FixedLimitsCutLongInput) {
  // A parser that records what it was told.
  class Recorder : public BeanXmlParser {
   public:
    std::vector<std::string> starts, ends, attributes;
    void onStartElement(std::string_view name) override {
      starts.emplace_back(name);
      for (size_t i = 0; i < attributeCount(); ++i)
        attributes.push_back(std::string(attributeName(i)) + "=" + std::string(attributeValue(i)));
    }
    void onEndElement(std::string_view name) override { ends.emplace_back(name); }
  };
  const std::string longName(500, 'e');
  Recorder r;
  // Element names keep 200 of their 500 characters, in start and end tags alike. Only the first
  // five attributes are kept, so f and the long one are dropped, and parsing still succeeds.
  EXPECT_TRUE(r.parse("<" + longName + " a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" " +
                      std::string(40, 'n') + "=\"" + std::string(300, 'v') + "\"></" + longName +
                      ">"));
  ASSERT_EQ(r.starts.size(), 1u);
  EXPECT_EQ(r.starts[0], std::string(200, 'e'));
  ASSERT_EQ(r.ends.size(), 1u);
  EXPECT_EQ(r.ends[0], std::string(200, 'e'));
  EXPECT_EQ(r.attributes, (std::vector<std::string>{"a=1", "b=2", "c=3", "d=4", "e=5"}));

  Recorder longAttribute;
  // On its own, the long attribute keeps 24 of its 40 name characters and 119 of its 300 value
  // characters.
  longAttribute.parse("<x " + std::string(40, 'n') + "=\"" + std::string(300, 'v') + "\">");
  ASSERT_EQ(longAttribute.attributes.size(), 1u);
  EXPECT_EQ(longAttribute.attributes[0], std::string(24, 'n') + "=" + std::string(119, 'v'));

  // A member name longer than its buffer is cut, so it matches no field.
  NodeDecoder d;
  d.parse("<m><name>fid" + std::string(400, ' ') + "</name><value>5</value></m>");
  // -1 is fid's initial value, which shows the cut name filled nothing.
  EXPECT_EQ(d.node().fid, -1);
}

TEST(SessionDecoderTest, LoginAnswer) {
  // The member names here are all lower case. "TRUE" reads as true because only "false" and "f"
  // read as false.
  const std::string answer =
      "<newobject><bean name=\"viruraved.xmlsiteapi2.remoteobjects.LoginSession\">" +
      member("sessionid", "java.lang.String", "S-77") +
      member("machineid", "java.lang.String", "M-3") +
      member("jsessionid", "java.lang.String", "J") +
      member("adminSession", "java.lang.Boolean", "TRUE") + "</bean></newobject>";
  SessionDecoder d;
  d.parse(answer);
  EXPECT_EQ(d.session().sessionId, "S-77");
  EXPECT_EQ(d.session().machineId, "M-3");
  EXPECT_EQ(d.session().jsessionId, "J");
  EXPECT_TRUE(d.session().adminSession);
  SessionDecoder none;
  // An answer holding only a sessionid member leaves adminSession false and machineId unset.
  none.parse("<newobject>" + member("sessionid", "java.lang.String", "S") + "</newobject>");
  EXPECT_FALSE(none.session().adminSession);
  EXPECT_FALSE(none.session().machineId);
}

TEST(AccountDecoderTest, AccountAnswer) {
  const std::string answer =
      "<newobject><bean name=\"viruraved.xmlsiteapi2.remoteobjects.UserAccountObject\">" +
      member("loginid", "java.lang.String", "joe") +
      member("uid", "java.lang.Integer", "501") +
      member("quotaAvailable", "java.lang.Long", "1048576") +
      member("totalQuota", "java.lang.Long", "2.5e6") +
      member("accountExpirationDate", "java.util.Date", "1900000000") +
      member("accountState", "java.lang.Boolean", "false") +
      member("paidAccount", "java.lang.Boolean", "true") + "</bean></newobject>";
  AccountDecoder d;
  d.parse(answer);
  auto account = d.takeAccount();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->loginid, "joe");
  EXPECT_EQ(account->userid, 501);
  EXPECT_DOUBLE_EQ(account->quotaAvailable, 1048576.0);
  EXPECT_DOUBLE_EQ(account->totalQuota, 2.5e6);
  EXPECT_EQ(account->accountExpirationDate, 1900000000);
  EXPECT_EQ(account->accountState, 0);
  EXPECT_EQ(account->paidAccount, 1);
  // Members the answer lacks stay at kUnsetInteger, and the password stays unset.
  EXPECT_EQ(account->publishMode, kUnsetInteger);
  EXPECT_DOUBLE_EQ(account->quotaUsed, kUnsetInteger);
  EXPECT_FALSE(account->password);
}

// Quotas arrive as text from the server and are used as 64-bit integers
// (vxa-call prints them so, requests write them so): a value no integer
// holds must not reach that conversion.
TEST(AccountDecoderTest, QuotasStayInsideTheRangeOfA64BitInteger) {
  struct Case {
    const char* text;
    double expected;
  };
  // Values out of range clamp to the nearest double inside a 64-bit integer. 2^63 =
  // 9223372036854775808 is itself out of range, and the next double below it is 2^63 − 1024 =
  // 9223372036854774784. −2^63 fits exactly. NaN of either sign counts as unset.
  const Case cases[] = {
      {"1048576", 1048576.0},
      {"2.5e6", 2.5e6},
      {"1e30", 9223372036854774784.0},
      {"107374181073741824080", 9223372036854774784.0},
      {"inf", 9223372036854774784.0},
      {"-1e30", -9223372036854775808.0},
      {"-inf", -9223372036854775808.0},
      {"nan", kUnsetInteger},
      {"-nan", kUnsetInteger},
  };
  for (const Case& c : cases) {
    AccountDecoder d;
    d.parse("<newobject><bean name=\"viruraved.xmlsiteapi2.remoteobjects.UserAccountObject\">" +
            member("totalQuota", "java.lang.Long", c.text) +
            member("quotaUsed", "java.lang.Long", c.text) +
            member("quotaAvailable", "java.lang.Long", c.text) + "</bean></newobject>");
    auto account = d.takeAccount();
    // All three quota members go through the same conversion.
    for (double quota : {account->totalQuota, account->quotaUsed, account->quotaAvailable}) {
      EXPECT_EQ(quota, c.expected) << c.text;
      EXPECT_LT(quota, 9223372036854775808.0) << c.text;
      EXPECT_GE(quota, -9223372036854775808.0) << c.text;
    }
  }
}

TEST(TicketAndValueDecodersTest, LastValueWins) {
  TicketDecoder t;
  // Each member fills its own ticket field.
  t.parse("<b>" + member("requestID", "java.lang.String", "R-9") +
          member("fileName", "java.lang.String", "x.bin") + "</b>");
  EXPECT_EQ(t.ticket().requestId, "R-9");
  EXPECT_EQ(t.ticket().fileName, "x.bin");

  IntegerDecoder i;
  // Of two integer values in a row, the later one, 815, wins.
  i.parse("<b>" + member("a", "java.lang.Integer", "3") + member("b", "java.lang.Integer", "815") +
          "</b>");
  EXPECT_EQ(i.integer(), 815);
  IntegerDecoder none;
  // A document with no value gives neither an integer nor a text.
  none.parse("<b><name>x</name></b>");
  EXPECT_FALSE(none.integer());
  EXPECT_FALSE(none.text());
}

}  // namespace
}  // namespace vxa
