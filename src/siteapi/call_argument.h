#pragma once
// One argument of a site API call, taken by the request writer according to
// the type letter of its argument format entry:
//   s text (absent when nullopt)      i integer   b boolean as integer
//   d date as integer                 o bean      O bean array
//   S list of texts
// Integers and booleans equal to kUnsetInteger and dates equal to kUnsetDate
// are absent. An argument whose kind does not fit its letter is absent.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "siteapi/bean_object.h"

namespace vxa {

struct BeanArrayArgument {
  std::vector<BeanObject*> elements;
  std::string elementTypeName;  // short type name, e.g. "UserAccountObject"
};

struct CallArgument {
  std::variant<std::optional<std::string>, int32_t, BeanObject*, BeanArrayArgument,
               std::vector<std::string>>
      value;

  static CallArgument text(std::optional<std::string> t) { return {std::move(t)}; }
  static CallArgument integer(int32_t v) { return {v}; }
  static CallArgument boolean(bool v) { return {int32_t{v ? 1 : 0}}; }
  static CallArgument boolean(std::optional<bool> v) {
    return {v ? int32_t{*v ? 1 : 0} : kUnsetInteger};
  }
  static CallArgument bean(BeanObject* b) { return {b}; }
  static CallArgument beanArray(BeanArrayArgument a) { return {std::move(a)}; }
  static CallArgument texts(std::vector<std::string> list) { return {std::move(list)}; }
};

}  // namespace vxa
