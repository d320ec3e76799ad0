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

  // Copies `text` with the references lt, gt, apos, amp and quot replaced,
  // character references ("&#233;", "&#xE9;") replaced by the UTF-8 bytes of
  // their character, and every other reference dropped; an "&" without a
  // later ";" is kept with the rest of the text as it stands.
  static std::string decodeEntities(std::string_view text);
  static void decodeEntitiesInto(std::string_view text, std::string* out);
  // Whole names, without regard to letter case.
  static bool namesMatch(std::string_view a, std::string_view b);

 protected:
  virtual void onStartElement(std::string_view /*name*/) {}
  virtual void onEndElement(std::string_view /*name*/) {}
  // `element` is "name", "type" or "value" in the letter case of the document.
  virtual void onText(std::string_view /*element*/, std::string_view /*text*/) {}

  // Attributes of the start tag being reported.
  size_t attributeCount() const { return attributeCount_; }
  std::string_view attributeName(size_t i) const { return attributeNames_[i]; }
  std::string_view attributeValue(size_t i) const { return attributeValues_[i]; }
  // Value of the attribute whose name matches `name`; empty when none.
  std::string_view attribute(std::string_view name) const;

 private:
  bool malformed();
  // Reads one start tag whose name begins at `pos`; returns the position
  // after its ">", or npos when the text ends inside it.
  size_t readStartTag(std::string_view doc, size_t pos, std::string_view* name);

  std::string errorText_;
  std::string_view attributeNames_[kAttributeSlots];
  std::string_view attributeValues_[kAttributeSlots];
  size_t attributeCount_ = 0;
  std::string decoded_;
};

}  // namespace vxa
