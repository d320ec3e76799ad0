#pragma once
// Request documents written by hand for the tests, in the documented
// template with its exact white space (not with the client's writer).

#include <string>
#include <vector>

namespace vxa::test {

struct Arg {
  std::string name;
  std::string type;
  std::string value;
};

inline Arg S(const std::string& name, const std::string& value) {
  return {name, "java.lang.String", value};
}
inline Arg I(const std::string& name, long long value) {
  return {name, "java.lang.Integer", std::to_string(value)};
}
inline Arg B(const std::string& name, bool value) {
  return {name, "java.lang.Boolean", value ? "true" : "false"};
}

// The client's escaping of text values: the five XML references.
std::string escapeValue(const std::string& text);

// The document of one call of SITEAPI.method with request bean beanName and
// members args (values escaped), preceded by "generatedPassword" and "siteName" as the
// client sends them.
std::string requestText(const std::string& method, const std::string& beanName,
                        const std::vector<Arg>& args, const std::string& password = "pw",
                        const std::string& siteName = "site");

// The fixed document of the server key request.
std::string keyRequestText();

}  // namespace vxa::test
