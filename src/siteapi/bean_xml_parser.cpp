#include "siteapi/bean_xml_parser.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "siteapi/utf8_text.h"

namespace vxa {

namespace {

constexpr std::string_view kStringType = "java.lang.String";

// The code point of a character reference "#233" or "#xE9" (without its "&"
// and ";"), or nothing when ref is not one or names no character XML can
// hold (NUL, a surrogate, beyond U+10FFFF).
std::optional<uint32_t> characterReference(std::string_view ref) {
  if (ref.size() < 2 || ref.front() != '#') return std::nullopt;
  ref.remove_prefix(1);
  uint32_t base = 10;
  if (ref.front() == 'x' || ref.front() == 'X') {
    base = 16;
    ref.remove_prefix(1);
  }
  if (ref.empty() || ref.size() > 8) return std::nullopt;
  uint32_t code = 0;
  for (char c : ref) {
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else return std::nullopt;
    code = code * base + digit;
  }
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return code;
}

}  // namespace

bool BeanXmlParser::namesMatch(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // ASCII letter case only: names on the wire are plain ASCII.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view BeanXmlParser::attribute(std::string_view name) const {
  for (size_t i = 0; i < attributeCount_; ++i)
    if (namesMatch(attributeNames_[i], name)) return attributeValues_[i];
  return {};
}

std::string BeanXmlParser::decodeEntities(std::string_view text) {
  std::string out;
  decodeEntitiesInto(text, &out);
  return out;
}

void BeanXmlParser::decodeEntitiesInto(std::string_view text, std::string* target) {
  std::string& out = *target;
  out.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    size_t semicolon = text.find(';', amp + 1);
    if (semicolon == std::string_view::npos) {
      out.append(text.substr(amp));
      break;
    }
    std::string_view ref = text.substr(amp + 1, semicolon - amp - 1);
    if (ref == "lt") out.push_back('<');
    else if (ref == "gt") out.push_back('>');
    else if (ref == "apos") out.push_back('\'');
    else if (ref == "amp") out.push_back('&');
    else if (ref == "quot") out.push_back('"');
    else if (auto code = characterReference(ref)) appendUtf8(out, *code);
    pos = semicolon + 1;
  }
}

bool BeanXmlParser::malformed() {
  errorText_ = kMalformedText;
  return false;
}

size_t BeanXmlParser::readStartTag(std::string_view doc, size_t pos, std::string_view* name) {
  attributeCount_ = 0;
  size_t end = doc.find_first_of(" >", pos);
  if (end == std::string_view::npos) return end;
  *name = doc.substr(pos, std::min(end - pos, kElementNameLimit));
  pos = end;
  while (pos < doc.size()) {
    char c = doc[pos];
    if (c == '>') return pos + 1;
    if (c != ' ') {
      ++pos;
      continue;
    }
    while (pos < doc.size() && doc[pos] == ' ') ++pos;
    if (pos >= doc.size()) break;
    if (doc[pos] == '>') continue;
    // An attribute: its name up to "=", its value from two characters after
    // the "=" to the next double quote.
    size_t stop = doc.find_first_of("=>", pos);
    if (stop == std::string_view::npos) break;
    if (doc[stop] == '>') {
      pos = stop;
      continue;
    }
    size_t valueStart = stop + 2;
    if (valueStart > doc.size()) break;
    size_t quote = doc.find('"', valueStart);
    if (quote == std::string_view::npos) break;
    if (attributeCount_ < kAttributeSlots) {
      attributeNames_[attributeCount_] =
          doc.substr(pos, std::min(stop - pos, kAttributeNameLimit));
      attributeValues_[attributeCount_] =
          doc.substr(valueStart, std::min(quote - valueStart, kAttributeValueLimit));
      ++attributeCount_;
    }
    pos = quote + 1;
  }
  return std::string_view::npos;
}

bool BeanXmlParser::parse(std::string_view doc) {
  errorText_.clear();
  std::string rememberedType;
  size_t pos = 0;
  while (pos < doc.size()) {
    size_t lt = doc.find('<', pos);
    if (lt == std::string_view::npos || lt + 1 >= doc.size()) break;
    size_t start = lt + 1;
    if (doc[start] == '/') {
      size_t gt = doc.find('>', start + 1);
      if (gt == std::string_view::npos) return malformed();
      onEndElement(doc.substr(start + 1, std::min(gt - start - 1, kElementNameLimit)));
      pos = gt + 1;
      continue;
    }
    std::string_view name;
    size_t after = readStartTag(doc, start, &name);
    if (after == std::string_view::npos) return malformed();
    onStartElement(name);
    pos = after;
    const bool isType = namesMatch(name, "type");
    if (!isType && !namesMatch(name, "value") && !namesMatch(name, "name")) continue;
    size_t textEnd = doc.find('<', after);
    if (textEnd == std::string_view::npos) return malformed();
    std::string_view text = doc.substr(after, textEnd - after);
    if (rememberedType == kStringType) {
      decodeEntitiesInto(text, &decoded_);
      text = decoded_;
      rememberedType.clear();
    }
    onText(name, text);
    if (isType) rememberedType.assign(text);
    pos = textEnd;
  }
  return true;
}

}  // namespace vxa
