/*
 * Parses a site API request document with pugixml into a method name, a bean name and a list of
 * members, and serves typed reads of those members. parse resets the state, loads the XML with
 * whitespace-only text kept, and requires a newobject/bean element named
 * rpcservlet.RPCMethodObject. From that element it takes rpcMethodName and the bean inside the
 * arguments vector, whose members readMembers collects. Each getter goes through find (the last
 * member of a name) and typed (an exact Java type match), then converts the value text.
 */
#include "server/request_document.h"

#include <pugixml.hpp>

#include <cstring>

namespace vxa {

namespace {

// These names are compared exactly with each member's type text.
const char kStringType[] = "java.lang.String";
const char kIntegerType[] = "java.lang.Integer";
const char kBooleanType[] = "java.lang.Boolean";

// Reads the <member> elements below node into out. False when one of them
// lacks its name.
bool readMembers(const pugi::xml_node& bean, std::vector<RequestMember>& out, std::string& err) {
  for (pugi::xml_node member : bean.children("member")) {
    pugi::xml_node name = member.child("name");
    // A missing name element and an empty name are refused alike. A missing type or value element
    // reads as an empty string.
    if (!name || std::strlen(name.child_value()) == 0) {
      err = "Malformed request: a member has no name";
      return false;
    }
    RequestMember m;
    m.name = name.child_value();
    m.type = member.child("type").child_value();
    m.value = member.child("value").child_value();
    out.push_back(std::move(m));
  }
  return true;
}

// Accepts an optional sign followed by 1 to 12 digits; leading zeros are allowed, so "+007" gives
// 7. Twelve digits cannot overflow int64_t, and range checks are left to the caller. An empty
// string, a sign alone and "1.5" are all refused.
bool parseInt(const std::string& text, int64_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size() || text.size() - i > 12) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

}  // namespace

bool RequestDocument::parse(const std::string& text, std::string& err) {
  // Each parse starts from empty state. After a failure, the fields may hold part of this
  // document.
  methodName_.clear();
  beanName_.clear();
  members_.clear();
  pugi::xml_document doc;
  // Whitespace-only values ("   ") are kept as they were sent.
  pugi::xml_parse_result parsed = doc.load_buffer(
      text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
      pugi::encoding_utf8);
  if (!parsed) {
    err = std::string("Malformed request document: ") + parsed.description() + " at offset " +
          std::to_string(parsed.offset);
    return false;
  }
  pugi::xml_node method = doc.child("newobject").child("bean");
  // A bean without a name attribute reads as an empty name and is refused here.
  if (!method || std::strcmp(method.attribute("name").value(), "rpcservlet.RPCMethodObject") != 0) {
    err = "Malformed request: no rpcservlet.RPCMethodObject bean inside newobject";
    return false;
  }
  bool haveName = false;
  // A later rpcMethodName replaces an earlier one. A second arguments member replaces beanName_
  // and appends its members to the ones already read.
  for (pugi::xml_node member : method.children("member")) {
    std::string name = member.child("name").child_value();
    if (name == "rpcMethodName") {
      methodName_ = member.child("value").child_value();
      haveName = true;
    } else if (name == "arguments") {
      pugi::xml_node bean = member.child("vector").child("bean");
      if (!bean) {
        err = "Malformed request: the arguments member holds no bean";
        return false;
      }
      beanName_ = bean.attribute("name").value();
      if (!readMembers(bean, members_, err)) return false;
    }
  }
  // A rpcMethodName that is present but empty counts as missing.
  if (!haveName || methodName_.empty()) {
    err = "Malformed request: missing member rpcMethodName";
    return false;
  }
  return true;
}

const RequestMember* RequestDocument::find(const std::string& name) const {
  // Searching from the end returns the last member of a repeated name.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

const RequestMember* RequestDocument::typed(const std::string& name, const char* type,
                                            std::string& err) const {
  const RequestMember* m = find(name);
  if (m == nullptr) {
    err = "Missing member " + name;
    return nullptr;
  }
  // A member with no type element has an empty type and fails this check.
  if (m->type != type) {
    err = "Member " + name + " must be of type " + type;
    return nullptr;
  }
  return m;
}

bool RequestDocument::text(const std::string& name, std::string& out, std::string& err) const {
  const RequestMember* m = typed(name, kStringType, err);
  if (m == nullptr) return false;
  out = m->value;
  return true;
}

bool RequestDocument::optionalText(const std::string& name, std::string& out, bool& present,
                                   std::string& err) const {
  // When the member is absent, the call succeeds with present false and out untouched. A present
  // member of the wrong type fails.
  present = has(name);
  return !present || text(name, out, err);
}

bool RequestDocument::integer(const std::string& name, int32_t min, int32_t max, int32_t& out,
                              std::string& err) const {
  const RequestMember* m = typed(name, kIntegerType, err);
  if (m == nullptr) return false;
  int64_t v = 0;
  if (!parseInt(m->value, v)) {
    err = "Member " + name + " is not a whole number";
    return false;
  }
  // With min 0 and max 100, the value "101" gives "out of range (0 to 100)" and leaves out
  // unchanged.
  if (v < min || v > max) {
    err = "Member " + name + " is out of range (" + std::to_string(min) + " to " +
          std::to_string(max) + ")";
    return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

bool RequestDocument::boolean(const std::string& name, bool& out, std::string& err) const {
  const RequestMember* m = typed(name, kBooleanType, err);
  if (m == nullptr) return false;
  // Only the exact lowercase words are accepted; "True" and "1" are refused.
  if (m->value == "true") {
    out = true;
  } else if (m->value == "false") {
    out = false;
  } else {
    err = "Member " + name + " must be true or false";
    return false;
  }
  return true;
}

bool RequestDocument::optionalBoolean(const std::string& name, bool& out, bool& present,
                                      std::string& err) const {
  present = has(name);
  return !present || boolean(name, out, err);
}

}  // namespace vxa
