#pragma once
// A record that writes itself as a member of a request document, and the
// markers for absent values shared by the request writer and the records.

#include <cstdint>
#include <string>

namespace vxa {

// An integer or boolean argument or field with this value is absent: it
// writes no member at all.
inline constexpr int32_t kUnsetInteger = -32762;
// A date argument with this value is absent.
inline constexpr int32_t kUnsetDate = -1;

class BeanObject {
 public:
  virtual ~BeanObject() = default;
  // The bean's XML text: as an array element (arrayElement true) its member
  // list alone, otherwise the list wrapped in a bean element. The first
  // result is kept and returned by every later call, whatever the flag.
  virtual const std::string& toXml(const std::string& memberName, bool arrayElement) = 0;
  // The short type name written after the bean package prefix.
  virtual std::string typeName() const = 0;
};

}  // namespace vxa
