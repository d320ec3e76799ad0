/*
 * Builds the bean documents of the answers as text. BeanMember's factories pair each value with
 * the Java type name the client expects and render it as decimal or text. bean() and exception()
 * produce a whole document in one string. The array pieces let a writer stream beans one at a
 * time: arrayHead, then per bean appendBeanOpen, its appendMember calls and appendBeanClose, then
 * kArrayTail.
 */
#include "server/answer_writer.h"

#include <algorithm>
#include <climits>

namespace vxa {

namespace {

// Writes the bean line at indent and each member two spaces deeper; bean() passes "  ", so members
// sit at four spaces.
void appendBean(std::string& out, const std::string& shortName, const BeanMembers& members,
                const std::string& indent) {
  AnswerWriter::appendBeanOpen(out, shortName, indent);
  const std::string memberIndent = indent + "  ";
  for (const BeanMember& m : members) {
    AnswerWriter::appendMember(out, memberIndent, m.name, m.type, m.value);
  }
  AnswerWriter::appendBeanClose(out, indent);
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

// Out-of-range counts are pinned to the 32-bit limits: 5000000000 becomes 2147483647, and
// -3000000000 becomes -2147483648.
BeanMember BeanMember::date(const std::string& name, int64_t seconds) {
  int64_t clamped = std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX);
  return {name, "java.util.Date", std::to_string(clamped)};
}

// The result is "<newobject>", one bean with its members, and "</newobject>", each on its own
// line.
std::string AnswerWriter::bean(const std::string& shortName, const BeanMembers& members) {
  std::string out = "<newobject>\n";
  appendBean(out, shortName, members, "  ");
  out += "</newobject>\n";
  return out;
}

std::string AnswerWriter::exception(const std::string& message) {
  return bean("SiteApiException", {BeanMember::text("message", message)});
}

std::string AnswerWriter::escape(const std::string& text) {
  std::string out;
  // Escaping never shortens text, so the input size is a lower bound for the result.
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

std::string AnswerWriter::arrayHead(const std::string& shortName, std::size_t length) {
  // The length attribute is the caller's promise; exactly that many beans must follow before
  // kArrayTail.
  return "<newobject>\n  <array length=\"" + std::to_string(length) + "\" type=\"" + kBeanPrefix +
         shortName + "\">\n";
}

void AnswerWriter::appendBeanOpen(std::string& out, std::string_view shortName, std::string_view indent) {
  out.append(indent).append("<bean name=\"").append(kBeanPrefix).append(shortName).append("\">\n");
}

void AnswerWriter::appendBeanClose(std::string& out, std::string_view indent) {
  out.append(indent).append("</bean>\n");
}

void AnswerWriter::appendMember(std::string& out, std::string_view indent, std::string_view name,
                                std::string_view type, std::string_view value) {
  out.append(indent).append("<member>\n");
  out.append(indent).append("  <name>");
  appendEscaped(out, name);
  out.append("</name>\n");
  // The type goes out unescaped, so it must come from the factories' fixed names; name and value
  // pass through appendEscaped.
  out.append(indent).append("  <type>").append(type).append("</type>\n");
  out.append(indent).append("  <value>");
  appendEscaped(out, value);
  out.append("</value>\n");
  out.append(indent).append("</member>\n");
}

}  // namespace vxa
