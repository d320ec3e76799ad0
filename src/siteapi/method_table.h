#pragma once
// The site API methods and the request bean that carries each one.

#include <optional>
#include <string>
#include <string_view>

namespace vxa {

// Short name of the request bean for `method`; nullopt for an unknown method.
std::optional<std::string_view> requestBeanFor(std::string_view method);

}  // namespace vxa
