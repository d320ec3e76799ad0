#pragma once
// Writes the request document of one site API call: the fixed method
// template around the members "generatedPassword", "siteName" and one member
// per entry of the argument format. Byte-exact: every space and line feed
// of the templates counts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "siteapi/call_argument.h"

namespace vxa {

// Package prefix of every request bean name.
inline constexpr std::string_view kBeanPackage = "viruraved.xmlsiteapi2.remoteobjects.";

// Replaces < > ' " & by their entity references; every other byte stays as
// it is. The documents are UTF-8 XML, so names and texts in any script travel
// byte for byte. (An absent text is never escaped: it writes no member.)
std::string escapeText(std::string_view text);

// "          <member>\n            <name>NAME</name>\n ... </member>\n"
void appendSimpleMember(std::string& out, std::string_view name, std::string_view type,
                        std::string_view value);

// One entry of an argument format: the member name and its type letter.
struct FormatEntry {
  std::string memberName;
  char letter = 0;
};
// Splits a format such as "sessionid%s, fid%i, \t\tversion%i" into its
// entries: commas and spaces separate, leading tabs and other non-printable
// characters of an entry are skipped. Entries without "%" are dropped.
std::vector<FormatEntry> parseArgumentFormat(std::string_view format);

// The member list for `format` filled from `args` (one argument per entry;
// missing arguments count as absent, unknown letters write nothing).
std::string writeArgumentMembers(std::string_view format, const std::vector<CallArgument>& args);

// The whole document. siteName nullopt writes an empty "siteName" value.
std::string buildRequestDocument(std::string_view beanName, std::string_view methodName,
                                 std::string_view callPassword,
                                 const std::optional<std::string>& siteName,
                                 std::string_view format, const std::vector<CallArgument>& args);

}  // namespace vxa
