#pragma once
// One site API request document, read with pugixml (independently of the
// client's own writer): the method name from the "rpcMethodName" member and
// the members of the request bean inside the "arguments" vector, each with
// its name, Java type and value. Typed getters check the type and range of
// each argument and say in a sentence what is wrong.

#include <cstdint>
#include <string>
#include <vector>

namespace vxa {

struct RequestMember {
  std::string name;
  std::string type;
  std::string value;
};

class RequestDocument {
 public:
  // False, with err set, when text is not a request document.
  bool parse(const std::string& text, std::string& err);

  // The "rpcMethodName" value, for example "SITEAPI.getNode".
  const std::string& methodName() const { return methodName_; }
  // The request bean's name attribute (empty when the document has none).
  const std::string& beanName() const { return beanName_; }
  const std::vector<RequestMember>& members() const { return members_; }

  // The last member of that name, or null. The client writes "siteName"
  // twice in a login, so repeated names are not an error.
  const RequestMember* find(const std::string& name) const;
  bool has(const std::string& name) const { return find(name) != nullptr; }

  // Typed arguments. A missing required member, a member of another Java
  // type, or a value out of [min, max] gives false and a message.
  bool text(const std::string& name, std::string& out, std::string& err) const;
  bool optionalText(const std::string& name, std::string& out, bool& present,
                    std::string& err) const;
  bool integer(const std::string& name, int32_t min, int32_t max, int32_t& out,
               std::string& err) const;
  bool boolean(const std::string& name, bool& out, std::string& err) const;
  bool optionalBoolean(const std::string& name, bool& out, bool& present, std::string& err) const;

 private:
  const RequestMember* typed(const std::string& name, const char* type, std::string& err) const;

  std::string methodName_;
  std::string beanName_;
  std::vector<RequestMember> members_;
};

}  // namespace vxa
