/*
 * Builds request documents by hand for the tests, with fixed indentation, escaped values and the
 * two members the client always puts first.
 */
#include "request_text.h"

namespace vxa::test {

// A single pass over the characters, so text already holding "&amp;" becomes "&amp;amp;".
std::string escapeValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string requestText(const std::string& method, const std::string& beanName,
                        const std::vector<Arg>& args, const std::string& password,
                        const std::string& siteName) {
  // generatedPassword and siteName always come first, ahead of the caller's arguments.
  std::vector<Arg> all = {S("generatedPassword", password), S("siteName", siteName)};
  all.insert(all.end(), args.begin(), args.end());
  std::string members;
  for (const Arg& a : all) {
    // Only the value is escaped; the name and type go in exactly as given.
    members += "          <member>\n            <name>" + a.name + "</name>\n            <type>" +
               a.type + "</type>\n            <value>" + escapeValue(a.value) +
               "</value>\n          </member>\n";
  }
  return "<newobject>\n  <bean name=\"rpcservlet.RPCMethodObject\">\n    <member>\n"
         "      <name>arguments</name>\n      <vector>\n"
         "        <bean name=\"viruraved.xmlsiteapi2.remoteobjects." +
         beanName + "\">\n          " + members +
         "        </bean>\n      </vector>\n    </member>\n    <member>\n"
         "      <name>rpcMethodName</name>\n      <type>java.lang.String</type>\n"
         "      <value>SITEAPI." +
         method + "</value>\n    </member>\n  </bean>\n</newobject>\n";
}

// A fixed single-line document with tabs between the type and the value.
std::string keyRequestText() {
  return "<newobject><bean name=\"rpcservlet.RPCMethodObject\"><member><name>rpcMethodName</name>"
         "<type>java.lang.String</type>\t\t\t<value>SERVERKEY.getCPublicKey</value></member>"
         "</bean></newobject>";
}

}  // namespace vxa::test
