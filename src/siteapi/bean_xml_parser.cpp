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

// The first of two characters at or after pos; npos when neither comes.
// (string_view::find_first_of looks each character up in the set with a
// call of its own, which costs more than the whole scan of a tag.)
size_t findEither(std::string_view doc, size_t pos, char a, char b) {
  for (; pos < doc.size(); ++pos)
    if (doc[pos] == a || doc[pos] == b) return pos;
  return std::string_view::npos;
}

}  // namespace

bool BeanXmlParser::sameLettersIgnoringCase(std::string_view a, std::string_view b) {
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

size_t BeanXmlParser::unfinished(size_t unitStart, bool atEnd) {
  if (!atEnd) return unitStart;
  errorText_ = kMalformedText;
  return kMalformedScan;
}

size_t BeanXmlParser::readStartTag(std::string_view doc, size_t pos, std::string_view* name) {
  attributeCount_ = 0;
  size_t end = findEither(doc, pos, ' ', '>');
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
    size_t stop = findEither(doc, pos, '=', '>');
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
  begin(doc.size());
  const bool ok = scan(doc, true) != kMalformedScan;
  onDocumentEnd();
  return ok;
}

void BeanXmlParser::begin(size_t sizeHint) {
  sizeHint_ = sizeHint;
  errorText_.clear();
  stringValueNext_ = false;
  pending_.clear();
  rescanAt_ = 0;
}

void BeanXmlParser::feed(std::string_view piece) {
  size_t offset = 0;
  if (!pending_.empty()) {
    // The unfinished unit takes bytes of the piece in growing slices until
    // it is complete; what follows it is then scanned in the piece itself.
    size_t unfinished = pending_.size();
    while (offset < piece.size()) {
      const size_t slice = std::min(piece.size() - offset, std::max(pending_.size(), kFirstSlice));
      pending_.append(piece.substr(offset, slice));
      offset += slice;
      if (pending_.size() < rescanAt_) continue;
      const size_t used = scan(pending_, false);
      if (used >= unfinished) {
        // The rest of pending_ came from the piece: go on from there.
        offset -= pending_.size() - used;
        pending_.clear();
        break;
      }
      pending_.erase(0, used);  // nothing, as the unit begins pending_
      unfinished -= used;
      rescanAt_ = 2 * pending_.size();
    }
    if (!pending_.empty()) return;
  }
  const std::string_view rest = piece.substr(offset);
  pending_.assign(rest.substr(scan(rest, false)));
  rescanAt_ = 2 * pending_.size();
}

bool BeanXmlParser::finish() {
  const bool ok = scan(pending_, true) != kMalformedScan;
  pending_.clear();
  pending_.shrink_to_fit();
  onDocumentEnd();
  return ok;
}

size_t BeanXmlParser::scan(std::string_view doc, bool atEnd) {
  size_t pos = 0;
  while (pos < doc.size()) {
    size_t lt = doc.find('<', pos);
    if (lt == std::string_view::npos) return doc.size();
    // A "<" at the very end starts nothing (yet).
    if (lt + 1 >= doc.size()) return atEnd ? doc.size() : lt;
    size_t start = lt + 1;
    if (doc[start] == '/') {
      size_t gt = doc.find('>', start + 1);
      if (gt == std::string_view::npos) return unfinished(lt, atEnd);
      onEndElement(doc.substr(start + 1, std::min(gt - start - 1, kElementNameLimit)));
      pos = gt + 1;
      continue;
    }
    std::string_view name;
    size_t after = readStartTag(doc, start, &name);
    if (after == std::string_view::npos) return unfinished(lt, atEnd);
    const bool isType = namesMatch(name, "type");
    const bool hasText = isType || namesMatch(name, "value") || namesMatch(name, "name");
    const size_t textEnd = hasText ? doc.find('<', after) : std::string_view::npos;
    // The tag is reported together with its text, once the text is complete.
    if (hasText && textEnd == std::string_view::npos && !atEnd) return lt;
    onStartElement(name);
    pos = after;
    if (!hasText) continue;
    if (textEnd == std::string_view::npos) return unfinished(lt, atEnd);
    std::string_view text = doc.substr(after, textEnd - after);
    if (stringValueNext_) {
      decodeEntitiesInto(text, &decoded_);
      text = decoded_;
      stringValueNext_ = false;
    }
    onText(name, text);
    if (isType) stringValueNext_ = text == kStringType;
    pos = textEnd;
  }
  return pos;
}

}  // namespace vxa
