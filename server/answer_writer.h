#pragma once
// Bean documents of the answers, in the shape the client's scanner reads:
// members as name, type and value elements (the type always before the
// value, so that string values are entity-decoded), attributes written as
// name="value", and node lists as one "array" element with a "length"
// attribute holding NodeObject beans.

#include <cstdint>
#include <string>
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
  // An array of beans of one type; length gives their number.
  static std::string array(const std::string& shortName, const std::vector<BeanMembers>& beans);
  // A refused call: one member "message" with the text.
  static std::string exception(const std::string& message);
  // &, <, >, " and ' as references.
  static std::string escape(const std::string& text);
};

}  // namespace vxa
