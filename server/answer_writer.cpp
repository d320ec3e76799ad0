#include "server/answer_writer.h"

#include <algorithm>
#include <climits>

namespace vxa {

namespace {

void appendMembers(std::string& out, const BeanMembers& members, const std::string& indent) {
  for (const BeanMember& m : members) {
    out += indent + "<member>\n";
    out += indent + "  <name>" + AnswerWriter::escape(m.name) + "</name>\n";
    out += indent + "  <type>" + m.type + "</type>\n";
    out += indent + "  <value>" + AnswerWriter::escape(m.value) + "</value>\n";
    out += indent + "</member>\n";
  }
}

void appendBean(std::string& out, const std::string& shortName, const BeanMembers& members,
                const std::string& indent) {
  out += indent + "<bean name=\"" + AnswerWriter::kBeanPrefix + shortName + "\">\n";
  appendMembers(out, members, indent + "  ");
  out += indent + "</bean>\n";
}

}  // namespace

BeanMember BeanMember::text(const std::string& name, const std::string& value) {
  return {name, "java.lang.String", value};
}

BeanMember BeanMember::integer(const std::string& name, int64_t value) {
  return {name, "java.lang.Integer", std::to_string(value)};
}

BeanMember BeanMember::longValue(const std::string& name, int64_t value) {
  return {name, "java.lang.Long", std::to_string(value)};
}

BeanMember BeanMember::boolean(const std::string& name, bool value) {
  return {name, "java.lang.Boolean", value ? "true" : "false"};
}

BeanMember BeanMember::date(const std::string& name, int64_t seconds) {
  int64_t clamped = std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX);
  return {name, "java.util.Date", std::to_string(clamped)};
}

std::string AnswerWriter::bean(const std::string& shortName, const BeanMembers& members) {
  std::string out = "<newobject>\n";
  appendBean(out, shortName, members, "  ");
  out += "</newobject>\n";
  return out;
}

std::string AnswerWriter::array(const std::string& shortName,
                                const std::vector<BeanMembers>& beans) {
  std::string out = "<newobject>\n  <array length=\"" + std::to_string(beans.size()) +
                    "\" type=\"" + kBeanPrefix + shortName + "\">\n";
  for (const BeanMembers& members : beans) appendBean(out, shortName, members, "    ");
  out += "  </array>\n</newobject>\n";
  return out;
}

std::string AnswerWriter::exception(const std::string& message) {
  return bean("SiteApiException", {BeanMember::text("message", message)});
}

std::string AnswerWriter::escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vxa
