// BeanXmlParser fed a document in pieces reports the very callbacks that
// parse() reports for the whole text, whatever the cuts: every kind of unit
// (tags with attributes, end tags, reported texts, skipped texts, entities)
// cut anywhere, and documents that end inside a unit.

#include "siteapi/bean_xml_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vxa {
namespace {

// Writes every callback down as one line.
class RecordingParser : public BeanXmlParser {
 public:
  std::vector<std::string> events;

 protected:
  void onStartElement(std::string_view name) override {
    std::string e = "start " + std::string(name);
    for (size_t i = 0; i < attributeCount(); ++i)
      e += " [" + std::string(attributeName(i)) + "=" + std::string(attributeValue(i)) + "]";
    events.push_back(e);
  }
  void onEndElement(std::string_view name) override { events.push_back("end " + std::string(name)); }
  void onText(std::string_view element, std::string_view text) override {
    events.push_back("text " + std::string(element) + " {" + std::string(text) + "}");
  }
  void onDocumentEnd() override { events.push_back("document end"); }
};

struct Outcome {
  bool ok;
  std::string errorText;
  std::vector<std::string> events;
};

Outcome whole(const std::string& doc) {
  RecordingParser p;
  const bool ok = p.parse(doc);
  return {ok, p.errorText(), p.events};
}

Outcome inPieces(const std::string& doc, const std::vector<size_t>& cuts) {
  RecordingParser p;
  p.begin();
  size_t from = 0;
  for (size_t cut : cuts) {
    p.feed(std::string_view(doc).substr(from, cut - from));
    from = cut;
  }
  p.feed(std::string_view(doc).substr(from));
  const bool ok = p.finish();
  return {ok, p.errorText(), p.events};
}

void expectEqual(const Outcome& a, const Outcome& b, const std::string& where) {
  EXPECT_EQ(a.ok, b.ok) << where;
  EXPECT_EQ(a.errorText, b.errorText) << where;
  EXPECT_EQ(a.events, b.events) << where;
}

const std::string kDocuments[] = {
    "<?xml version=\"1.0\"?>\n<newobject>\n  <array length=\"2\" type=\"t\">\n"
    "    <bean name=\"viruraved.xmlsiteapi2.remoteobjects.NodeObject\">\n"
    "      <member><name>name</name><type>java.lang.String</type><value>a &amp; b &#233; &lt;c&gt;</value></member>\n"
    "      <member><name>fid</name><type>java.lang.Integer</type><value>&amp;12</value></member>\n"
    "      <member><name>x</name><value>after a number &amp;</value></member>\n"
    "    </bean>\n  </array>\n</newobject>\n",
    // Attributes: many, long names and values, a ">" inside a value, spaces.
    "<a  one=\"1\" two=\"x>y\"  three=\"3\" four=\"4\" five=\"5\" six=\"6\" >text</a>"
    "<b averyveryverylongattributenamehere=\"" + std::string(300, 'v') + "\"/><c =\"q\" >",
    // An element name over the limit, an end tag over the limit.
    "<" + std::string(250, 'e') + " k=\"v\"><value>" + std::string(3000, 't') + "</value></" + std::string(260, 'e') + ">",
    // Texts of name, type and value in any letter case; others skipped.
    "<NAME>n</NAME><Type>java.lang.String</Type><VALUE>&quot;q&quot;</VALUE><other>skipped &amp;</other>",
    // Nothing but text; a lone "<" at the end.
    "no markup at all",
    "<a>x</a><",
    "",
    // Ends inside an end tag, a start tag, an attribute value, a value text.
    "<a><value>1</value></a",
    "<a><bean name=\"x",
    "<a><bean name=\"x\" ",
    "<a><value>12",
    "<a><type>java.lang.String</type><value>&amp",
};

TEST(BeanXmlParserFeedTest, EveryCutGivesTheCallbacksOfTheWholeText) {
  for (const std::string& doc : kDocuments) {
    const Outcome expected = whole(doc);
    for (size_t cut = 0; cut <= doc.size(); ++cut) {
      expectEqual(inPieces(doc, {cut}), expected, "cut at " + std::to_string(cut) + " of: " + doc.substr(0, 60));
      if (::testing::Test::HasFailure()) return;
    }
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < doc.size(); ++i) everyByte.push_back(i);
    expectEqual(inPieces(doc, everyByte), expected, "one byte at a time: " + doc.substr(0, 60));
  }
}

TEST(BeanXmlParserFeedTest, TheDocumentsEndAsParseSaysTheyDo) {
  // A check on the table above: it holds both outcomes, so the comparison
  // covers the malformed verdict too.
  size_t malformed = 0;
  for (const std::string& doc : kDocuments) {
    const Outcome o = whole(doc);
    EXPECT_EQ(o.errorText, o.ok ? "" : "Xml is malformed...");
    EXPECT_EQ(o.events.back(), "document end");
    malformed += !o.ok;
  }
  EXPECT_EQ(malformed, 5u);
}

TEST(BeanXmlParserFeedTest, LongTextInSmallPiecesComesWhole) {
  // A value text far longer than the pieces is kept until its end arrives.
  const std::string value(1 << 20, 'z');
  const std::string doc = "<member><name>description</name><value>" + value + "</value></member>";
  std::vector<size_t> cuts;
  for (size_t pos = 100; pos < doc.size(); pos += 1000) cuts.push_back(pos);
  const Outcome o = inPieces(doc, cuts);
  EXPECT_TRUE(o.ok);
  ASSERT_EQ(o.events.size(), 9u);
  EXPECT_EQ(o.events[5], "text value {" + value + "}");
}

TEST(BeanXmlParserFeedTest, AParserCanBeUsedAgain) {
  RecordingParser p;
  p.begin();
  p.feed("<a><value>cut");
  EXPECT_FALSE(p.finish());
  p.events.clear();
  p.begin();
  p.feed("<type>java.lang.String</type>");
  p.feed("<value>&amp;</value>");
  EXPECT_TRUE(p.finish());
  EXPECT_EQ(p.errorText(), "");
  // Nothing of the first document is left: no pending text, no remembered type.
  const std::vector<std::string> expected = {"start type", "text type {java.lang.String}", "end type",
                                             "start value", "text value {&}", "end value", "document end"};
  EXPECT_EQ(p.events, expected);
}

}  // namespace
}  // namespace vxa
