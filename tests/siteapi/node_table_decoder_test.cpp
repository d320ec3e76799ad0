// NodeTableDecoder against the whole-answer NodeArrayDecoder: on every answer
// of the table, its records hold the same values in every member it keeps,
// with the same count, exception message and malformed verdict, whether the
// answer comes whole, cut in two at any byte, or one byte at a time.

#include "siteapi/node_table_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "siteapi/bean_decoders.h"

namespace vxa {
namespace {

// Members are indented the way the server writes them, so the whitespace between elements is part
// of what both decoders must skip.
std::string member(const std::string& name, const std::string& type, const std::string& value) {
  return "      <member>\n        <name>" + name + "</name>\n        <type>" + type +
         "</type>\n        <value>" + value + "</value>\n      </member>\n";
}
std::string text(const std::string& name, const std::string& value) { return member(name, "java.lang.String", value); }
std::string integer(const std::string& name, const std::string& value) {
  return member(name, "java.lang.Integer", value);
}

// Passing another bean name lets a case place beans that are not NodeObject records into an array.
std::string bean(const std::string& members,
                 const std::string& beanName = "viruraved.xmlsiteapi2.remoteobjects.NodeObject") {
  return "    <bean name=\"" + beanName + "\">\n" + members + "    </bean>\n";
}

// A node as vxa-server writes one, every member it sends.
std::string serverNode(int fid, const std::string& name, int parent, int type) {
  // A fileSize of 5000000000 does not fit in 32 bits, so it checks that the 64-bit member is kept
  // whole.
  return bean(text("name", name) + integer("fid", std::to_string(fid)) + integer("creatorID", "4") +
              text("creator", "joe") + text("description", "") +
              integer("parentFID", std::to_string(parent)) + member("creationDate", "java.util.Date", "1700000000") +
              member("subscribed", "java.lang.Boolean", "false") + member("upToDate", "java.lang.Boolean", "true") +
              integer("usersVersion", "3") + integer("currentVersion", "3") +
              member("fileSize", "java.lang.Long", "5000000000") + member("lockState", "java.lang.Boolean", "false") +
              member("notification", "java.lang.Boolean", "false") + integer("nodeType", std::to_string(type)) +
              integer("authority", "1") + text("machineID", "M-1") +
              text("contentHash", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"));
}

// The length is passed as text, so cases can announce a negative or non-numeric length.
std::string nodeArray(const std::string& length, const std::string& beans) {
  return "<?xml version=\"1.0\"?>\n<newobject>\n  <array length=\"" + length +
         "\" type=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n" + beans + "  </array>\n</newobject>\n";
}

// Every member a NodeObject has, with the lock members filled in.
const std::string kEveryMember = bean(
    text("name", "R&#233;sum&#xE9; &amp; &lt;notes&gt; &quot;v2&quot; &apos;x&apos;.txt") +
    integer("fid", "77") + integer("creatorID", "5") + text("creator", "ann") + text("creatorEmail", "a@x") +
    text("description", "d &amp; e") + text("iconUrl", "i") + integer("parentFID", "70") +
    member("creationDate", "java.util.Date", "-5") + member("subscribed", "java.lang.Boolean", "1") +
    member("upToDate", "java.lang.Boolean", "false") + integer("usersVersion", "2") + integer("lockUserUD", "9") +
    text("lockUser", "ann") + member("lockState", "java.lang.Boolean", "true") +
    text("lockLocation", "M-&lt;7&gt;") + text("location", "l") + text("machineID", "M-7") +
    member("lockDate", "java.util.Date", "1700000001") + text("lockIconUrl", "li") +
    member("notification", "java.lang.Boolean", "") + text("iconName", "n") + integer("billingID", "-3") +
    integer("nodeType", "1") + integer("authority", "2") + integer("currentVersion", "4") +
    member("fileSize", "java.lang.Long", "9223372036854775807") + text("contentHash", "ABCdef"));

struct Answer {
  const char* what;
  std::string text;
};

std::vector<Answer> answers() {
  // Multi-byte UTF-8 names, a name with blanks at both ends and one with punctuation, where node
  // 102 is the parent of the last three, check that names pass through byte for byte.
  const std::string utf8Names = serverNode(100, "na\xC3\xAFve caf\xC3\xA9.txt", 1, 1) +
                                serverNode(101, "e\xCC\x81.txt", 1, 1) +
                                serverNode(102, "\xE6\x97\xA5\xE8\xAA\x8C", 1, 2) +
                                serverNode(103, "\xF0\x9F\x98\x80 smile", 102, 1) +
                                serverNode(104, " lead and trail ", 102, 1) +
                                serverNode(105, "Meeting: notes?.txt", 102, 1);
  // Two nodes named a.txt sit under parents 10 and 1, so equal names must not merge records.
  const std::string three = serverNode(10, "Docs", 1, 2) + serverNode(11, "a.txt", 10, 1) +
                            serverNode(12, "a.txt", 1, 1);
  const std::string whole = nodeArray("3", three);
  // The cut answers are taken at offsets into whole: 9 past "<bean" stops at "<bean nam", 4 past
  // "</member>" at "</me", 9 past "<value>a.txt" at "<value>a.", and 7 past "</bean>" just after a
  // complete bean.
  return {
      {"every member", nodeArray("1", kEveryMember)},
      {"UTF-8 names and escapes", nodeArray("6", utf8Names)},
      {"equal names in several folders", whole},
      {"empty array", nodeArray("0", "")},
      {"no array", "<newobject>\n" + integer("fid", "3") + "</newobject>\n"},
      {"empty answer", ""},
      {"server exception",
       "<newobject>\n" + bean(text("message", "Invalid &lt;session&gt;") + integer("fid", "12") +
                              text("wrappedExceptionMessage", "Session expired"),
                              "viruraved.xmlsiteapi2.remoteobjects.SiteApiException") +
           "</newobject>\n"},
      {"exception message inside the list", nodeArray("2", serverNode(1, "a", 0, 1) + text("message", "late"))},
      {"cut inside a start tag", whole.substr(0, whole.find("<bean", whole.find("a.txt")) + 9)},
      {"cut inside an end tag", whole.substr(0, whole.find("</member>", whole.find("Docs")) + 4)},
      {"cut inside a value", whole.substr(0, whole.find("<value>a.txt") + 9)},
      {"cut right after a '<'", whole.substr(0, whole.find("<value>a.txt") + 1)},
      {"cut after a whole bean", whole.substr(0, whole.find("</bean>") + 7)},
      {"more beans than announced", nodeArray("2", three)},
      {"fewer beans than announced", nodeArray("5", three)},
      {"negative length", nodeArray("-4", three)},
      {"length not a number", nodeArray("many", three)},
      {"beans before the array", serverNode(7, "early", 0, 1) + whole},
      {"second array ignored", whole + nodeArray("1", serverNode(8, "later", 0, 1))},
      {"other beans are not nodes",
       nodeArray("2", bean(integer("fid", "99"), "viruraved.xmlsiteapi2.remoteobjects.Other") +
                          serverNode(4, "y", 0, 1))},
      {"nested beans",
       nodeArray("3", bean(text("name", "outer") + integer("fid", "1") +
                           bean(integer("fid", "2") + text("name", "inner")) + integer("nodeType", "2")) +
                          serverNode(3, "after", 1, 1))},
      {"members outside a node bean", nodeArray("1", serverNode(8, "x", 0, 1) + integer("fid", "55"))},
      {"element names in capitals",
       "<NEWOBJECT><ARRAY LENGTH=\"1\"><BEAN NAME=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">"
       "<MEMBER><NAME>Name</NAME><TYPE>java.lang.String</TYPE><VALUE>A &amp; B</VALUE></MEMBER>"
       "<MEMBER><NAME>FID</NAME><TYPE>java.lang.Integer</TYPE><VALUE>6</VALUE></MEMBER>"
       "</BEAN></ARRAY></NEWOBJECT>"},
      {"numbers out of range and not numbers",
       nodeArray("1", bean(integer("fid", "99999999999") + integer("parentFID", "-99999999999") +
                           integer("nodeType", "x1") + integer("currentVersion", " +7") +
                           member("fileSize", "java.lang.Long", "-123456789012345678901") +
                           member("creationDate", "java.util.Date", "") +
                           member("upToDate", "java.lang.Boolean", "f") + member("lockState", "java.lang.Boolean", "0")))},
      {"a member given twice", nodeArray("1", bean(text("name", "first") + text("name", "second") +
                                                   integer("fid", "1") + integer("fid", "2")))},
      {"strings without a type", nodeArray("1", bean("<member><name>name</name><value>a &amp; b</value></member>"))},
      {"long texts", nodeArray("1", bean(text("name", std::string(20000, 'n')) + text("description", std::string(70000, 'd')) +
                                         integer("fid", "5")))},
  };
}

// The members a NodeTable keeps, from either kind of record.
auto kept(const NodeObject& n) {
  return std::tie(n.name, n.fid, n.parentFID, n.nodeType, n.creationDate, n.currentVersion, n.upToDate,
                  n.lockState, n.fileSize, n.contentHash, n.lockLocation);
}

// What the whole-answer decoders make of an answer.
struct Expected {
  // ok is NodeArrayDecoder's verdict, nodes is its list including the end record, count is its
  // count, and message is what ExceptionDecoder finds in the same text.
  bool ok = false;
  std::string errorText;
  std::optional<std::vector<NodeObject>> nodes;
  int count = 0;
  std::string message;
};

Expected decodeWhole(const std::string& answer) {
  NodeArrayDecoder nodes;
  Expected e;
  e.ok = nodes.parse(answer);
  e.errorText = nodes.errorText();
  e.count = nodes.count();
  // The decoder's list is moved out here and is not read from the decoder again.
  e.nodes = std::move(nodes.nodes());
  ExceptionDecoder exception;
  // The exception message comes from a second pass by a separate decoder, while NodeTableDecoder
  // must give it from its single pass.
  exception.parse(answer);
  e.message = exception.message();
  return e;
}

void expectSame(const Expected& e, NodeTableDecoder& d, bool ok, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(ok, e.ok);
  EXPECT_EQ(d.errorText(), e.errorText);
  EXPECT_EQ(d.message(), e.message);
  EXPECT_EQ(d.count(), e.count);
  // Both decoders must agree on whether a list was found at all, which keeps "no list" apart from
  // an empty list.
  ASSERT_EQ(d.table().has_value(), e.nodes.has_value());
  if (!e.nodes) return;
  // The whole-answer list ends with its end record; the table has none.
  ASSERT_EQ(d.table()->size() + 1, e.nodes->size());
  // The end record is marked by an fid of -1.
  EXPECT_EQ(e.nodes->back().fid, -1);
  for (size_t i = 0; i < d.table()->size(); ++i) {
    const NodeObject row = d.table()->nodeObject(i);
    EXPECT_TRUE(kept(row) == kept((*e.nodes)[i])) << "record " << i << ": " << row.name.value_or("(none)")
                                                  << " / " << (*e.nodes)[i].name.value_or("(none)");
  }
}

TEST(NodeTableDecoderTest, WholeAnswersGiveTheRecordsOfTheNodeArrayDecoder) {
  for (const Answer& a : answers()) {
    const Expected e = decodeWhole(a.text);
    NodeTableDecoder d;
    // parse takes a whole answer in one call; the cut test below uses begin, feed and finish
    // instead.
    const bool ok = d.parse(a.text);
    expectSame(e, d, ok, a.what);
  }
}

TEST(NodeTableDecoderTest, KeptMembersOfEveryMemberAnswer) {
  // The values themselves, so that an error shared with the other decoder
  // shows too.
  NodeTableDecoder d;
  d.parse(nodeArray("1", kEveryMember));
  ASSERT_TRUE(d.table());
  ASSERT_EQ(d.table()->size(), 1u);
  const NodeObject n = d.table()->nodeObject(0);
  // The decimal and hex character references are both expected to give the same UTF-8 bytes, and
  // the named entities give their characters.
  EXPECT_EQ(n.name, "R\xC3\xA9sum\xC3\xA9 & <notes> \"v2\" 'x'.txt");
  EXPECT_EQ(n.fid, 77);
  EXPECT_EQ(n.parentFID, 70);
  EXPECT_EQ(n.nodeType, 1);
  // A negative date is kept as it is and not refused.
  EXPECT_EQ(n.creationDate, -5);
  EXPECT_EQ(n.currentVersion, 4);
  EXPECT_FALSE(n.upToDate);
  EXPECT_TRUE(n.lockState);
  // 9223372036854775807 is INT64_MAX, the largest fileSize that fits.
  EXPECT_EQ(n.fileSize, INT64_MAX);
  EXPECT_EQ(n.contentHash, "ABCdef");
  EXPECT_EQ(n.lockLocation, "M-<7>");
  // Members the table does not keep stay as a NodeObject starts.
  EXPECT_FALSE(n.creator);
  // -1 is the value creatorID has when a NodeObject is first made, so the table left it untouched.
  EXPECT_EQ(n.creatorID, -1);
  EXPECT_FALSE(n.subscribed);
}

TEST(NodeTableDecoderTest, AnswersCutAtEveryByteGiveTheSameRecords) {
  for (const Answer& a : answers()) {
    const Expected e = decodeWhole(a.text);
    const std::string& t = a.text;
    // The long answer is cut at every 97th byte; the others at every byte.
    const size_t step = t.size() > 20000 ? 97 : 1;
    for (size_t cut = 0; cut <= t.size(); cut += step) {
      NodeTableDecoder d;
      // begin is given the full length, as an HTTP answer announces it; the byte-at-a-time run
      // below calls begin without one, so both forms are covered.
      d.begin(t.size());
      // A cut of 0 feeds an empty first piece and a cut equal to the size feeds an empty second
      // one, and both must leave the result unchanged.
      d.feed(std::string_view(t).substr(0, cut));
      d.feed(std::string_view(t).substr(cut));
      const bool ok = d.finish();
      expectSame(e, d, ok, std::string(a.what) + ", cut at " + std::to_string(cut));
      // Stops at the first failing cut, so one fault cannot produce thousands of failures.
      if (::testing::Test::HasFailure()) return;
    }
    NodeTableDecoder bytes;
    bytes.begin();
    for (char c : t) bytes.feed(std::string_view(&c, 1));
    const bool ok = bytes.finish();
    expectSame(e, bytes, ok, std::string(a.what) + ", one byte at a time");
  }
}

TEST(NodeTableDecoderTest, NodeArrayDecoderFedInPiecesGivesEveryMember) {
  // The node lists of SiteApiClient are decoded as they arrive too.
  auto all = [](const NodeObject& n) {
    return std::tie(n.name, n.fid, n.creatorID, n.creator, n.creatorEmail, n.description, n.iconUrl, n.parentFID,
                    n.creationDate, n.subscribed, n.upToDate, n.usersVersion, n.lockUserUD, n.lockUser,
                    n.lockState, n.lockLocation, n.location, n.machineID, n.lockDate, n.lockIconUrl,
                    n.notification, n.iconName, n.billingID, n.nodeType, n.authority, n.currentVersion,
                    n.fileSize, n.contentHash);
  };
  for (const Answer& a : answers()) {
    const Expected e = decodeWhole(a.text);
    // Pieces of 1 and 7 bytes split tags and entity references, while 4096 takes most answers in
    // one piece but not the long one; the final piece may be shorter, since substr stops at the
    // end.
    for (size_t piece : {1, 7, 64, 4096}) {
      NodeArrayDecoder d;
      d.begin(a.text.size());
      for (size_t pos = 0; pos < a.text.size(); pos += piece) d.feed(std::string_view(a.text).substr(pos, piece));
      // finish must give the same verdict as a whole parse.
      EXPECT_EQ(d.finish(), e.ok) << a.what;
      EXPECT_EQ(d.message(), e.message) << a.what;
      ASSERT_EQ(d.nodes().has_value(), e.nodes.has_value()) << a.what;
      if (!e.nodes) continue;
      // Both lists keep their end record here, so their sizes compare directly.
      ASSERT_EQ(d.nodes()->size(), e.nodes->size()) << a.what;
      for (size_t i = 0; i < e.nodes->size(); ++i)
        EXPECT_TRUE(all((*d.nodes())[i]) == all((*e.nodes)[i])) << a.what << ", pieces of " << piece << ", record " << i;
    }
  }
}

TEST(NodeTableDecoderTest, EqualNamesAreStoredOnce) {
  std::string beans;
  // An even i gives "src" and an odd i gives "index.html", so each name appears 25 times,
  // alternating.
  for (int i = 0; i < 50; ++i) beans += serverNode(10 + i, i % 2 ? "index.html" : "src", 1, 1);
  NodeTableDecoder d;
  d.parse(nodeArray("50", beans));
  ASSERT_TRUE(d.table());
  ASSERT_EQ(d.table()->size(), 50u);
  const NodeTable& t = *d.table();
  // name is a handle to text stored once for each distinct value, so equal names give equal
  // handles and different names give different ones.
  EXPECT_EQ(t.row(0).name, t.row(2).name);
  EXPECT_EQ(t.row(1).name, t.row(3).name);
  EXPECT_NE(t.row(0).name, t.row(1).name);
  EXPECT_EQ(t.text(t.row(1).name), "index.html");
  // text resolves a handle to the stored value, and contentHash is stored through the same kind of
  // handle.
  EXPECT_EQ(t.text(t.row(49).contentHash), "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
  // serverNode sends no lockLocation, so its handle resolves to nullopt.
  EXPECT_EQ(t.text(t.row(0).lockLocation), std::nullopt);
}

}  // namespace
}  // namespace vxa
