#pragma once
// The site API's method names and the request bean each one is sent with.

#include <string>

namespace vxa {

// The short request bean name of method, or null for an unknown method.
const char* requestBeanOf(const std::string& method);

}  // namespace vxa
