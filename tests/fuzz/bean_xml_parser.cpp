// Fuzzes the client's bean scanner (BeanXmlParser) with any bytes as an
// answer document, and the entity decoding it applies to string values.
// Checks what the scanner promises its callbacks: names and attributes cut
// to their limits, every view inside the document (or the decoded text),
// texts only for "name", "type" and "value" elements, and the error text;
// and that the document fed in pieces gives exactly the callbacks of the
// whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "siteapi/bean_xml_parser.h"

namespace {

using vxa::BeanXmlParser;
using vxa::fuzz::inside;

class CheckingParser : public BeanXmlParser {
 public:
  explicit CheckingParser(std::string_view document) : document_(document) {}

 protected:
  void onStartElement(std::string_view name) override {
    FUZZ_CHECK(inside(name, document_));
    FUZZ_CHECK(name.size() <= kElementNameLimit);
    FUZZ_CHECK(attributeCount() <= kAttributeSlots);
    for (size_t i = 0; i < attributeCount(); ++i) {
      FUZZ_CHECK(inside(attributeName(i), document_));
      FUZZ_CHECK(inside(attributeValue(i), document_));
      FUZZ_CHECK(attributeName(i).size() <= kAttributeNameLimit);
      FUZZ_CHECK(attributeValue(i).size() <= kAttributeValueLimit);
      FUZZ_CHECK(attributeValue(i).find('"') == std::string_view::npos);
    }
    // Looking an attribute up is what the decoders do with every tag.
    std::string_view length = attribute("length");
    FUZZ_CHECK(inside(length, document_));
  }
  void onEndElement(std::string_view name) override {
    FUZZ_CHECK(inside(name, document_));
    FUZZ_CHECK(name.size() <= kElementNameLimit);
  }
  void onText(std::string_view element, std::string_view text) override {
    FUZZ_CHECK(inside(element, document_));
    FUZZ_CHECK(namesMatch(element, "name") || namesMatch(element, "type") ||
               namesMatch(element, "value"));
    // A raw text ends before the next "<"; a decoded one may hold one.
    if (inside(text, document_)) FUZZ_CHECK(text.find('<') == std::string_view::npos);
  }

 private:
  std::string_view document_;
};

// Writes every callback down, so that a document fed in pieces can be
// compared with the same document parsed whole.
class RecordingParser : public BeanXmlParser {
 public:
  std::string record;

 protected:
  void onStartElement(std::string_view name) override {
    record.append("<").append(name);
    for (size_t i = 0; i < attributeCount(); ++i)
      record.append(" ").append(attributeName(i)).append("=").append(attributeValue(i));
    record.append(">\n");
  }
  void onEndElement(std::string_view name) override { record.append("</").append(name).append(">\n"); }
  void onText(std::string_view element, std::string_view text) override {
    record.append(element).append(":").append(text).append("\n");
  }
  void onDocumentEnd() override { record.append("end\n"); }
};

// The document in pieces whose sizes come from its own first byte (1 to 16).
void checkFedInPieces(std::string_view input, bool wholeOk, const std::string& wholeRecord) {
  const size_t piece = input.empty() ? 1 : static_cast<unsigned char>(input[0]) % 16 + 1;
  RecordingParser fed;
  fed.begin(input.size());
  for (size_t at = 0; at < input.size(); at += piece) fed.feed(input.substr(at, piece));
  FUZZ_CHECK(fed.finish() == wholeOk);
  FUZZ_CHECK(fed.record == wholeRecord);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = vxa::fuzz::asText(data, size);

  CheckingParser parser(input);
  const bool ok = parser.parse(input);
  FUZZ_CHECK(ok ? parser.errorText().empty()
                : parser.errorText() == BeanXmlParser::kMalformedText);
  // The same object parses a second document from a clean start.
  FUZZ_CHECK(parser.parse(input) == ok);

  RecordingParser whole;
  FUZZ_CHECK(whole.parse(input) == ok);
  checkFedInPieces(input, ok, whole.record);

  // Every reference is at least as long as what it stands for.
  const std::string decoded = BeanXmlParser::decodeEntities(input);
  FUZZ_CHECK(decoded.size() <= input.size());
  if (input.find('&') == std::string_view::npos) FUZZ_CHECK(decoded == input);
  return 0;
}
