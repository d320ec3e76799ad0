/*
 * Builds the XML request document for one site API call. buildRequestDocument writes the call
 * password and site name members first, then the caller's arguments as a format string describes
 * them, and wraps everything in the RPC method bean template. parseArgumentFormat splits the
 * format into a member name and a letter per entry. writeArgumentMembers pairs entries with
 * arguments by position. appendMember picks the XML shape from the letter and the variant type of
 * the argument.
 */
#include "siteapi/request_writer.h"

#include <cctype>

namespace vxa {

namespace {

// Appends a format template with each "%s" replaced by the next part.
void appendTemplate(std::string& out, std::string_view tmpl,
                    std::initializer_list<std::string_view> parts) {
  // A "%s" left over after the last part is copied literally, and extra parts go unused. Example:
  // "a%sb%s" with {"X"} gives "aXb%s". Parts are not escaped here; callers escape them.
  auto part = parts.begin();
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size() && tmpl[i + 1] == 's' && part != parts.end()) {
      out.append(*part++);
      ++i;
    } else {
      out.push_back(tmpl[i]);
    }
  }
}

// The three placeholders take, in order, the bean name, the member text (which ends in a newline)
// and the method name.
constexpr std::string_view kDocumentTemplate =
    "<newobject>\n"
    "  <bean name=\"rpcservlet.RPCMethodObject\">\n"
    "    <member>\n"
    "      <name>arguments</name>\n"
    "      <vector>\n"
    "        <bean name=\"viruraved.xmlsiteapi2.remoteobjects.%s\">\n"
    "          %s        </bean>\n"
    "      </vector>\n"
    "    </member>\n"
    "    <member>\n"
    "      <name>rpcMethodName</name>\n"
    "      <type>java.lang.String</type>\n"
    "      <value>SITEAPI.%s</value>\n"
    "    </member>\n"
    "  </bean>\n"
    "</newobject>\n";

constexpr std::string_view kSimpleMember =
    "          <member>\n"
    "            <name>%s</name>\n"
    "            <type>%s</type>\n"
    "            <value>%s</value>\n"
    "          </member>\n";

constexpr std::string_view kBeanMember =
    "\t      <member>\n"
    "            <name>%s</name>\n"
    "              %s          </member>\n";

constexpr std::string_view kArrayMember =
    "          <member>\n"
    "            <name>%s</name>\n"
    "            <array length=\"%s\" type=\"viruraved.xmlsiteapi2.remoteobjects.%s\">\n"
    "              %s            </array>\n"
    "          </member>\n";

// Used only for an empty string list: the length is "0" and the type is written as given.
constexpr std::string_view kEmptyArrayMember =
    "          <member>\n"
    "            <name>%s</name>\n"
    "            <array length=\"%s\" type=\"%s\">\n"
    "            </array>\n"
    "          </member>\n";

constexpr std::string_view kTextItem =
    "              <type>%s</type>\n"
    "               <value>%s</value>\n";

// Both helpers return null for a missing argument and for a variant holding another type, so a
// mismatched argument writes nothing.
const std::optional<std::string>* asText(const CallArgument* a) {
  return a ? std::get_if<std::optional<std::string>>(&a->value) : nullptr;
}
const int32_t* asInteger(const CallArgument* a) {
  return a ? std::get_if<int32_t>(&a->value) : nullptr;
}

void appendMember(std::string& out, const FormatEntry& entry, const CallArgument* arg) {
  const std::string& name = entry.memberName;
  switch (entry.letter) {
    case 's': {
      const auto* t = asText(arg);
      // A text argument holding nullopt writes no member at all. Present texts are escaped.
      if (t && *t) appendSimpleMember(out, name, "java.lang.String", escapeText(**t));
      break;
    }
    case 'i': {
      const int32_t* v = asInteger(arg);
      // kUnsetInteger marks a number that is left out of the request rather than sent.
      if (v && *v != kUnsetInteger)
        appendSimpleMember(out, name, "java.lang.Integer", std::to_string(*v));
      break;
    }
    case 'b': {
      const int32_t* v = asInteger(arg);
      // Booleans come from the int32 alternative: any nonzero value writes "true".
      if (v && *v != kUnsetInteger)
        appendSimpleMember(out, name, "java.lang.Boolean", *v ? "true" : "false");
      break;
    }
    case 'd': {
      const int32_t* v = asInteger(arg);
      // Dates use their own sentinel, kUnsetDate, and are written as the decimal number.
      if (v && *v != kUnsetDate) appendSimpleMember(out, name, "java.util.Date", std::to_string(*v));
      break;
    }
    case 'o': {
      BeanObject* const* bean = arg ? std::get_if<BeanObject*>(&arg->value) : nullptr;
      // A null bean pointer is skipped. Otherwise the bean writes its own XML under the member
      // name.
      if (bean && *bean) appendTemplate(out, kBeanMember, {name, (*bean)->toXml(name, false)});
      break;
    }
    case 'O': {
      const auto* array = arg ? std::get_if<BeanArrayArgument>(&arg->value) : nullptr;
      if (!array) break;
      std::string items;
      size_t count = 0;
      // Null elements are neither written nor counted, so the length attribute matches the items.
      // Example: {a, null, b} gives length "2".
      for (BeanObject* element : array->elements) {
        if (!element) continue;
        items += element->toXml(name, true);
        ++count;
      }
      appendTemplate(out, kArrayMember,
                     {name, std::to_string(count), array->elementTypeName, items});
      break;
    }
    case 'S': {
      const auto* list = arg ? std::get_if<std::vector<std::string>>(&arg->value) : nullptr;
      // Unlike the other letters, 'S' always writes a member: a missing or empty list gives an
      // empty array.
      if (!list || list->empty()) {
        appendTemplate(out, kEmptyArrayMember, {name, "0", "java.lang.String"});
        break;
      }
      std::string items;
      for (const std::string& text : *list)
        appendTemplate(items, kTextItem, {"java.lang.String", text});
      appendTemplate(out, kArrayMember,
                     {name, std::to_string(list->size()), "java.lang.String", items});
      break;
    }
    default:
      break;  // no such letter in the formats of this client: nothing written
  }
}

}  // namespace

// Only the five XML special characters are replaced. Every other byte, control bytes included, is
// copied unchanged.
std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

void appendSimpleMember(std::string& out, std::string_view name, std::string_view type,
                        std::string_view value) {
  appendTemplate(out, kSimpleMember, {name, type, value});
}

// Example: "fid%i, name%s" splits at the comma and at the space into "fid%i", "" and "name%s". The
// empty token has no '%' and is skipped, which leaves (fid, 'i') and (name, 's').
std::vector<FormatEntry> parseArgumentFormat(std::string_view format) {
  std::vector<FormatEntry> entries;
  size_t pos = 0;
  while (pos < format.size()) {
    size_t end = format.find_first_of(", ", pos);
    if (end == std::string_view::npos) end = format.size();
    std::string_view token = format.substr(pos, end - pos);
    pos = end + 1;
    // Spaces are already separators, so this strips leading tabs, newlines and other non-graphic
    // bytes.
    while (!token.empty() && !std::isgraph(static_cast<unsigned char>(token.front())))
      token.remove_prefix(1);
    size_t percent = token.find('%');
    if (percent == std::string_view::npos) continue;
    FormatEntry entry;
    entry.memberName = std::string(token.substr(0, percent));
    // A '%' at the end of a token gives the letter '\0'. That entry still takes an argument but
    // writes nothing.
    entry.letter = percent + 1 < token.size() ? token[percent + 1] : '\0';
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string writeArgumentMembers(std::string_view format, const std::vector<CallArgument>& args) {
  std::string out;
  size_t next = 0;
  // Every parsed entry takes the next argument, even one with an unknown letter. Surplus arguments
  // are ignored, and missing ones are passed as null.
  for (const FormatEntry& entry : parseArgumentFormat(format)) {
    const CallArgument* arg = next < args.size() ? &args[next] : nullptr;
    ++next;
    appendMember(out, entry, arg);
  }
  return out;
}

std::string buildRequestDocument(std::string_view beanName, std::string_view methodName,
                                 std::string_view callPassword,
                                 const std::optional<std::string>& siteName,
                                 std::string_view format, const std::vector<CallArgument>& args) {
  std::string members;
  // These two members always come first. An absent site name still writes a siteName member with
  // an empty value.
  appendSimpleMember(members, "generatedPassword", "java.lang.String", escapeText(callPassword));
  appendSimpleMember(members, "siteName", "java.lang.String",
                     siteName ? escapeText(*siteName) : std::string());
  members += writeArgumentMembers(format, args);
  std::string document;
  document.reserve(members.size() + 511);
  // The part order matches the placeholders of the template: bean, members, method.
  appendTemplate(document, kDocumentTemplate, {beanName, members, methodName});
  return document;
}

}  // namespace vxa
