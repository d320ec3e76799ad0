#pragma once
// Bean documents of the answers, in the shape the client's scanner reads:
// members as name, type and value elements (the type always before the
// value, so that string values are entity-decoded), attributes written as
// name="value", and node lists as one "array" element with a "length"
// attribute holding NodeObject beans (NodeBeanWriter writes them with the
// pieces below).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxa {

struct BeanMember {
  std::string name;
  std::string type;
  std::string value;

  static BeanMember text(const std::string& name, const std::string& value);
  static BeanMember integer(const std::string& name, int64_t value);
  static BeanMember longValue(const std::string& name, int64_t value);
  static BeanMember boolean(const std::string& name, bool value);
  // Seconds since 1970, clamped into a signed 32-bit count.
  static BeanMember date(const std::string& name, int64_t seconds);
};

using BeanMembers = std::vector<BeanMember>;

class AnswerWriter {
 public:
  static constexpr const char* kBeanPrefix = "viruraved.xmlsiteapi2.remoteobjects.";

  // A bean named kBeanPrefix + shortName holding members.
  static std::string bean(const std::string& shortName, const BeanMembers& members);
  // A refused call: one member "message" with the text.
  static std::string exception(const std::string& message);
  // &, <, >, " and ' as references.
  static std::string escape(const std::string& text);

  // The pieces of an array answer, for writers that append one bean at a
  // time: the opening (length beans follow), each bean's opening and
  // closing line, its members, and the closing of the array.
  static std::string arrayHead(const std::string& shortName, std::size_t length);
  static constexpr std::string_view kArrayTail = "  </array>\n</newobject>\n";
  // indent: that of the bean line; members are indented two more.
  static void appendBeanOpen(std::string& out, std::string_view shortName, std::string_view indent);
  static void appendBeanClose(std::string& out, std::string_view indent);
  // One member; name and value are escaped here, the type is written as
  // it is.
  static void appendMember(std::string& out, std::string_view indent, std::string_view name,
                           std::string_view type, std::string_view value);
  static void appendEscaped(std::string& out, std::string_view text) { appendEscapedTo(out, text); }
  // The same into anything that takes append(std::string_view): a text, or
  // a TextLength that only counts.
  template <class Out>
  static void appendEscapedTo(Out& out, std::string_view text);
  // The indentation of a bean inside an array, and of its members.
  static constexpr std::string_view kArrayBeanIndent = "    ";
  static constexpr std::string_view kArrayMemberIndent = "      ";
};

template <class Out>
void AnswerWriter::appendEscapedTo(Out& out, std::string_view text) {
  // Most texts need no reference: one table look per character finds the
  // few that do.
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (unsigned char c : std::string_view("&<>\"'")) special[c] = true;
    return special;
  }();
  std::size_t plainFrom = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!kSpecial[static_cast<unsigned char>(text[i])]) continue;
    std::string_view reference;
    switch (text[i]) {
      case '&': reference = "&amp;"; break;
      case '<': reference = "&lt;"; break;
      case '>': reference = "&gt;"; break;
      case '"': reference = "&quot;"; break;
      default: reference = "&apos;"; break;
    }
    out.append(text.substr(plainFrom, i - plainFrom));
    out.append(reference);
    plainFrom = i + 1;
  }
  out.append(text.substr(plainFrom));
}

}  // namespace vxa
