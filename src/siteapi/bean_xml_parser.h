#pragma once
// BeanXmlParser: a single-pass scanner for the bean documents of the site
// API, not a general XML parser. It reports element starts and ends, and the
// texts of "name", "type" and "value" elements (element names in any letter
// case), to virtual callbacks. A text that follows the type text
// "java.lang.String" has its entity references decoded. The documents are
// UTF-8: bytes from 0x80 up are passed on unchanged.
//
// Fixed limits are enforced by cutting: element names at 200 characters,
// attribute names at 24 and values at 119, at most 5 attributes per tag
// (later ones are ignored).

#include <cstddef>
#include <string>
#include <string_view>

namespace vxa {

class BeanXmlParser {
 public:
  static constexpr size_t kElementNameLimit = 200;
  static constexpr size_t kAttributeSlots = 5;
  static constexpr size_t kAttributeNameLimit = 24;
  static constexpr size_t kAttributeValueLimit = 119;
  static constexpr char kMalformedText[] = "Xml is malformed...";

  virtual ~BeanXmlParser() = default;

  // Scans `document`, which must stay alive during the call. False when the
  // document ends inside a tag or inside a reported text; errorText() then
  // reads "Xml is malformed..." and whatever was reported before stays.
  bool parse(std::string_view document);
  const std::string& errorText() const { return errorText_; }

  // The same scan over a document that arrives in pieces: begin(), feed()
  // for each piece in order, finish() at its end. The callbacks come exactly
  // as parse() of the whole text gives them, wherever the pieces are cut: a
  // tag, or a tag with the text of its "name", "type" or "value" element,
  // that a piece leaves unfinished is kept (copied) until the rest of it has
  // arrived; nothing else is kept. Texts and names given to the callbacks
  // live only during the callback.
  // sizeHint: the document's expected length when known (0: unknown), for
  // decoders that size their results by it (documentSizeHint()).
  void begin(size_t sizeHint = 0);
  void feed(std::string_view piece);
  // False as parse() is when the document ended inside a tag or a text.
  bool finish();

  // Copies `text` with the references lt, gt, apos, amp and quot replaced,
  // character references ("&#233;", "&#xE9;") replaced by the UTF-8 bytes of
  // their character, and every other reference dropped; an "&" without a
  // later ";" is kept with the rest of the text as it stands.
  static std::string decodeEntities(std::string_view text);
  static void decodeEntitiesInto(std::string_view text, std::string* out);
  // Whole names, without regard to letter case.
  static bool namesMatch(std::string_view a, std::string_view b) {
    // Most names that differ differ in length or in their first letter.
    return a.size() == b.size() && (a.empty() || ((a[0] ^ b[0]) & ~0x20) == 0) &&
           (a == b || sameLettersIgnoringCase(a, b));
  }

 protected:
  virtual void onStartElement(std::string_view /*name*/) {}
  virtual void onEndElement(std::string_view /*name*/) {}
  // `element` is "name", "type" or "value" in the letter case of the document.
  virtual void onText(std::string_view /*element*/, std::string_view /*text*/) {}
  // After the last callback of parse() or finish(), malformed or not.
  virtual void onDocumentEnd() {}

  // The length of the document (parse) or the hint given to begin().
  size_t documentSizeHint() const { return sizeHint_; }

  // Attributes of the start tag being reported.
  size_t attributeCount() const { return attributeCount_; }
  std::string_view attributeName(size_t i) const { return attributeNames_[i]; }
  std::string_view attributeValue(size_t i) const { return attributeValues_[i]; }
  // Value of the attribute whose name matches `name`; empty when none.
  std::string_view attribute(std::string_view name) const;

 private:
  static constexpr size_t kMalformedScan = std::string_view::npos;

  // namesMatch() of two names of equal length.
  static bool sameLettersIgnoringCase(std::string_view a, std::string_view b);

  // Reports every unit of doc that is complete; the number of bytes it
  // consumed. Unless atEnd, an unfinished unit is left unconsumed; atEnd,
  // one makes the document malformed (kMalformedScan).
  size_t scan(std::string_view doc, bool atEnd);
  size_t unfinished(size_t unitStart, bool atEnd);
  // Reads one start tag whose name begins at `pos`; returns the position
  // after its ">", or npos when the text ends inside it.
  size_t readStartTag(std::string_view doc, size_t pos, std::string_view* name);

  std::string errorText_;
  // The last type text was "java.lang.String": the next text is decoded.
  bool stringValueNext_ = false;
  // feed(): the unfinished unit of the pieces so far, and the size it must
  // reach before it is scanned again (doubling, so that a long unit costs
  // linear time however finely it is cut).
  static constexpr size_t kFirstSlice = 256;
  std::string pending_;
  size_t rescanAt_ = 0;
  size_t sizeHint_ = 0;
  std::string_view attributeNames_[kAttributeSlots];
  std::string_view attributeValues_[kAttributeSlots];
  size_t attributeCount_ = 0;
  std::string decoded_;
};

}  // namespace vxa
