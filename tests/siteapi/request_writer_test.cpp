/*
 * Pins the exact XML text that buildRequestDocument and writeArgumentMembers produce for remote
 * calls. The expected text is spelled out by hand or built from small local helpers, never from
 * the code under test. A format string lists entries as name%letter, separated by commas, with
 * blanks and tabs ignored. Each entry takes the next argument and writes one member, or writes
 * nothing when the value is absent, of the wrong kind or has an unknown letter. Also covered are
 * escapeText, parseArgumentFormat and the XML of UserAccountObject beans and bean arrays.
 */
#include "siteapi/request_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "siteapi/user_account_object.h"

namespace vxa {
namespace {

using Arg = CallArgument;

// The simple member as the server expects it, written out independently.
std::string member(const std::string& name, const std::string& type, const std::string& value) {
  // Ten spaces before <member> and twelve before its children, matching the indentation of every
  // simple member in the documents below.
  return "          <member>\n            <name>" + name + "</name>\n            <type>" + type +
         "</type>\n            <value>" + value + "</value>\n          </member>\n";
}

TEST(RequestWriterTest, GetNodeWithoutSessionWholeDocument) {
  // The absent sessionid text writes no member, so only the fixed generatedPassword and siteName
  // members come before fid.
  std::string doc = buildRequestDocument("GetNodeRequestObject", "getNode", "Pw123", "MySite",
                                         "sessionid%s, fid%i",
                                         {Arg::text(std::nullopt), Arg::integer(17)});
  // The first member line carries twenty spaces: the document puts ten after the bean's opening
  // line, and the member brings its own ten. The method name is written with a SITEAPI. prefix.
  const std::string expected =
      "<newobject>\n"
      "  <bean name=\"rpcservlet.RPCMethodObject\">\n"
      "    <member>\n"
      "      <name>arguments</name>\n"
      "      <vector>\n"
      "        <bean name=\"viruraved.xmlsiteapi2.remoteobjects.GetNodeRequestObject\">\n"
      "                    <member>\n"
      "            <name>generatedPassword</name>\n"
      "            <type>java.lang.String</type>\n"
      "            <value>Pw123</value>\n"
      "          </member>\n"
      "          <member>\n"
      "            <name>siteName</name>\n"
      "            <type>java.lang.String</type>\n"
      "            <value>MySite</value>\n"
      "          </member>\n"
      "          <member>\n"
      "            <name>fid</name>\n"
      "            <type>java.lang.Integer</type>\n"
      "            <value>17</value>\n"
      "          </member>\n"
      "        </bean>\n"
      "      </vector>\n"
      "    </member>\n"
      "    <member>\n"
      "      <name>rpcMethodName</name>\n"
      "      <type>java.lang.String</type>\n"
      "      <value>SITEAPI.getNode</value>\n"
      "    </member>\n"
      "  </bean>\n"
      "</newobject>\n";
  EXPECT_EQ(doc, expected);
}

std::string document(const std::string& bean, const std::string& method,
                     const std::string& members) {
  // Builds the same frame as the expected text above. The members text is inserted after ten
  // spaces of indentation, so its first member line again starts with twenty.
  return "<newobject>\n  <bean name=\"rpcservlet.RPCMethodObject\">\n    <member>\n"
         "      <name>arguments</name>\n      <vector>\n"
         "        <bean name=\"viruraved.xmlsiteapi2.remoteobjects." + bean + "\">\n          " +
         members +
         "        </bean>\n      </vector>\n    </member>\n    <member>\n"
         "      <name>rpcMethodName</name>\n      <type>java.lang.String</type>\n"
         "      <value>SITEAPI." + method + "</value>\n    </member>\n  </bean>\n</newobject>\n";
}

TEST(RequestWriterTest, LockFileWithSessionWholeDocument) {
  // The blanks and tabs after the second comma are skipped like any other separator, so the member
  // is named version.
  std::string doc = buildRequestDocument(
      "LockFileRequestObject", "lockFile", "abc", "Site",
      "sessionid%s, fid%i, \t\tversion%i, shouldLock%b",
      {Arg::text("S-1"), Arg::integer(42), Arg::integer(0), Arg::boolean(true)});
  EXPECT_EQ(doc, document("LockFileRequestObject", "lockFile",
                          member("generatedPassword", "java.lang.String", "abc") +
                              member("siteName", "java.lang.String", "Site") +
                              member("sessionid", "java.lang.String", "S-1") +
                              member("fid", "java.lang.Integer", "42") +
                              member("version", "java.lang.Integer", "0") +
                              member("shouldLock", "java.lang.Boolean", "true")));
}

TEST(RequestWriterTest, LoginUserWithoutMachineWritesSiteNameTwice) {
  // siteName appears twice: once as the fixed member built from the site argument, and once from
  // the format's own siteName entry. The absent machineid is dropped, and the password text is
  // escaped.
  std::string doc = buildRequestDocument(
      "LoginUserRequestObject", "loginUser", "p", "Site",
      "siteName%s, userLoginid%s, userPassword%s, machineid%s",
      {Arg::text("Site"), Arg::text("joe"), Arg::text("se<cret>"), Arg::text(std::nullopt)});
  EXPECT_EQ(doc, document("LoginUserRequestObject", "loginUser",
                          member("generatedPassword", "java.lang.String", "p") +
                              member("siteName", "java.lang.String", "Site") +
                              member("siteName", "java.lang.String", "Site") +
                              member("userLoginid", "java.lang.String", "joe") +
                              member("userPassword", "java.lang.String", "se&lt;cret&gt;")));
}

TEST(RequestWriterTest, PublishFileFormatSkipsTheTabsOfItsLayout) {
  // With no site name (std::nullopt) the fixed siteName member is still written, with an empty
  // value. The empty description text is written too, unlike an absent one.
  std::string doc = buildRequestDocument(
      "PublishFileRequestObject", "publishFile", "pw", std::nullopt,
      "sessionid%s, absoluteLocalFileName%s,\t\t\tteamroomFileName%s, description%s, parentFid%i, "
      "machineId%s, versionPublish%b",
      {Arg::text("S"), Arg::text("/home/u/a.txt"), Arg::text("a.txt"), Arg::text(""),
       Arg::integer(7), Arg::text("M1"), Arg::boolean(false)});
  EXPECT_EQ(doc, document("PublishFileRequestObject", "publishFile",
                          member("generatedPassword", "java.lang.String", "pw") +
                              member("siteName", "java.lang.String", "") +
                              member("sessionid", "java.lang.String", "S") +
                              member("absoluteLocalFileName", "java.lang.String", "/home/u/a.txt") +
                              member("teamroomFileName", "java.lang.String", "a.txt") +
                              member("description", "java.lang.String", "") +
                              member("parentFid", "java.lang.Integer", "7") +
                              member("machineId", "java.lang.String", "M1") +
                              member("versionPublish", "java.lang.Boolean", "false")));
}

TEST(RequestWriterTest, FormatParsing) {
  // Tabs and blanks around an entry never reach its member name; the letter is the single
  // character after the percent sign.
  auto entries = parseArgumentFormat("sessionid%s, fid%i, \t\tversion%i,\t\t\tshouldLock%b");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2].memberName, "version");
  EXPECT_EQ(entries[2].letter, 'i');
  EXPECT_EQ(entries[3].memberName, "shouldLock");
  EXPECT_EQ(entries[3].letter, 'b');
  // A format made only of separators yields no entries.
  EXPECT_TRUE(parseArgumentFormat(" , \t, ").empty());
}

// A format with a single argument, and the member list expected for it.
struct ScalarCase {
  const char* format;
  Arg argument;
  std::string expected;  // member list after the two fixed members
};

TEST(RequestWriterTest, ScalarLettersAndAbsentValues) {
  // An integer of -32762 makes an %i or %b entry be left out, while -32761 is written. %b writes 5
  // as true and 0 as false. %d leaves out -1 and writes 1700000000 as given. An empty text is
  // written, but an absent one is not.
  const ScalarCase cases[] = {
      {"n%i", Arg::integer(-32762), ""},
      {"n%i", Arg::integer(-32761), member("n", "java.lang.Integer", "-32761")},
      {"n%b", Arg::integer(5), member("n", "java.lang.Boolean", "true")},
      {"n%b", Arg::integer(0), member("n", "java.lang.Boolean", "false")},
      {"n%b", Arg::integer(-32762), ""},
      {"n%b", Arg::boolean(std::optional<bool>()), ""},
      {"n%d", Arg::integer(-1), ""},
      {"n%d", Arg::integer(1700000000), member("n", "java.util.Date", "1700000000")},
      {"n%s", Arg::text(std::nullopt), ""},
      {"n%s", Arg::text(""), member("n", "java.lang.String", "")},
      {"n%s", Arg::integer(3), ""},      // kind does not fit the letter
      {"n%q", Arg::text("x"), ""},       // no such letter
  };
  for (const ScalarCase& c : cases) {
    EXPECT_EQ(writeArgumentMembers(c.format, {c.argument}), c.expected) << c.format;
  }
}

TEST(RequestWriterTest, EachEntryConsumesOneArgumentEvenWhenAbsent) {
  // Skipped entries still use up their argument, so c takes the third argument and not the first.
  std::string members = writeArgumentMembers(
      "a%s, b%i, c%s", {Arg::text(std::nullopt), Arg::integer(-32762), Arg::text("C")});
  EXPECT_EQ(members, member("c", "java.lang.String", "C"));
  // Fewer arguments than entries: the missing ones count as absent.
  EXPECT_EQ(writeArgumentMembers("a%s, b%i", {Arg::text("A")}),
            member("a", "java.lang.String", "A"));
}

TEST(RequestWriterTest, EscapingTable) {
  // Only the five markup characters are replaced. Bytes from 0x80 up, tabs and newlines pass
  // unchanged. An ampersand that already starts an entity is escaped again, so &amp; becomes
  // &amp;amp;.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text 123", "plain text 123"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"'", "&apos;"},
      {"\"", "&quot;"},
      {"&", "&amp;"},
      {"a<b&\"c\"", "a&lt;b&amp;&quot;c&quot;"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\x80\xFF", "\x80\xFF"},  // not UTF-8, yet passed on as it is
      {"tab\tline\n", "tab\tline\n"},
      {"&amp;", "&amp;amp;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escapeText(in), out) << in;
}

// Names as users write them, and how each stands in a string member: bytes
// from 0x80 up exactly as given, only the five markup characters escaped.
struct NameCase {
  // Label shown by SCOPED_TRACE when a case fails.
  const char* what;
  std::string name;
  std::string written;
};

// Function-local static, so the table is built once, on the first call.
const std::vector<NameCase>& nameCases() {
  static const std::vector<NameCase> cases = {
      {"accented Latin", "na\xC3\xAFve caf\xC3\xA9.txt", "na\xC3\xAFve caf\xC3\xA9.txt"},
      {"NFC e-acute", "\xC3\xA9.txt", "\xC3\xA9.txt"},
      {"NFD e + combining acute", "e\xCC\x81.txt", "e\xCC\x81.txt"},
      {"e-grave", "\xC3\xA8.txt", "\xC3\xA8.txt"},
      {"CJK", "\xE4\xBC\x9A\xE8\xAE\xAE\xE8\xAE\xB0\xE5\xBD\x95.docx",
       "\xE4\xBC\x9A\xE8\xAE\xAE\xE8\xAE\xB0\xE5\xBD\x95.docx"},
      {"emoji", "party \xF0\x9F\x8E\x89.png", "party \xF0\x9F\x8E\x89.png"},
      {"markup", "a&b<c>\"q\".txt", "a&amp;b&lt;c&gt;&quot;q&quot;.txt"},
      {"apostrophe", "it's.txt", "it&apos;s.txt"},
      {"backslash", "back\\slash.txt", "back\\slash.txt"},
      {"colon and question mark", "Meeting: notes?.txt", "Meeting: notes?.txt"},
      {"leading and trailing blanks", " both ", " both "},
  };
  return cases;
}

TEST(RequestWriterTest, NamesTravelAsUtf8ByteForByte) {
  for (const NameCase& c : nameCases()) {
    // Tags every failure in this iteration with the case's label.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(escapeText(c.name), c.written);
    // The name fills both folderName and description; each must carry the same escaped text,
    // placed between an unrelated text member and an integer member.
    EXPECT_EQ(writeArgumentMembers("sessionid%s, folderName%s, description%s,\t\t\tparentFid%i",
                                   {Arg::text("S"), Arg::text(c.name), Arg::text(c.name),
                                    Arg::integer(4)}),
              member("sessionid", "java.lang.String", "S") +
                  member("folderName", "java.lang.String", c.written) +
                  member("description", "java.lang.String", c.written) +
                  member("parentFid", "java.lang.Integer", "4"));
  }
}

TEST(RequestWriterTest, Utf8NameInAWholeDocument) {
  // "Ülkü's café 😀.txt" as the new name of setFidProperties, and a site
  // name and password with non-ASCII letters: every byte lands in place.
  const std::string name = "\xC3\x9Clk\xC3\xBC's caf\xC3\xA9 \xF0\x9F\x98\x80.txt";
  // The absent description and the two absent booleans write nothing, so name follows fid
  // directly. The non-ASCII password and site name land in the fixed members byte for byte.
  std::string doc = buildRequestDocument(
      "SetFidPropertiesRequestObject", "setFidProperties", "p\xC3\xA4ss", "S\xC3\xAEte",
      "sessionid%s, fid%i, description%s, \t\tshowFileInMyTree%b, notifyWhenFileChanges%b, name%s",
      {Arg::text("S-1"), Arg::integer(9), Arg::text(std::nullopt), Arg::boolean(std::nullopt),
       Arg::boolean(std::nullopt), Arg::text(name)});
  EXPECT_EQ(doc, document("SetFidPropertiesRequestObject", "setFidProperties",
                          member("generatedPassword", "java.lang.String", "p\xC3\xA4ss") +
                              member("siteName", "java.lang.String", "S\xC3\xAEte") +
                              member("sessionid", "java.lang.String", "S-1") +
                              member("fid", "java.lang.Integer", "9") +
                              member("name", "java.lang.String",
                                     "\xC3\x9Clk\xC3\xBC&apos;s caf\xC3\xA9 \xF0\x9F\x98\x80.txt")));
}

TEST(RequestWriterTest, DescriptionWithSpecialCharactersInAMember) {
  std::string members =
      writeArgumentMembers("description%s", {Arg::text("x < y & \"z\"")});
  EXPECT_EQ(members,
            member("description", "java.lang.String", "x &lt; y &amp; &quot;z&quot;"));
}

TEST(RequestWriterTest, LongValuesAreWrittenWhole) {
  // Ten thousand bytes check that no length limit cuts a value short.
  std::string big(10000, 'v');
  EXPECT_EQ(writeArgumentMembers("d%s", {Arg::text(big)}),
            member("d", "java.lang.String", big));
}

TEST(RequestWriterTest, StringLists) {
  // An empty list gets length 0 and the plain element type. A filled list gets a different type
  // attribute and one type/value pair per item, and its item texts are written without escaping,
  // as the b< item shows.
  EXPECT_EQ(writeArgumentMembers("users%S", {Arg::texts({})}),
            "          <member>\n            <name>users</name>\n"
            "            <array length=\"0\" type=\"java.lang.String\">\n"
            "            </array>\n          </member>\n");
  EXPECT_EQ(writeArgumentMembers("users%S", {Arg::texts({"a", "b<"})}),
            "          <member>\n            <name>users</name>\n"
            "            <array length=\"2\" "
            "type=\"viruraved.xmlsiteapi2.remoteobjects.java.lang.String\">\n"
            "                            <type>java.lang.String</type>\n"
            "               <value>a</value>\n"
            "              <type>java.lang.String</type>\n"
            "               <value>b<</value>\n"
            "            </array>\n          </member>\n");
}

TEST(RequestWriterTest, AccountBeanKeepsItsFirstText) {
  // Members come out in a fixed order, with accountState before loginid, whatever order the fields
  // were assigned in.
  UserAccountObject account;
  account.loginid = "joe<";  // bean texts are not escaped
  account.accountState = 1;
  account.paidAccount = 0;
  // 1500.75 is written as a Long of 1500: the fraction is dropped.
  account.quotaAvailable = 1500.75;
  account.userid = 9;
  const std::string members = "          <member>\n            <name>accountState</name>\n"
                              "            <type>java.lang.Integer</type>\n"
                              "            <value>1</value>\n          </member>\n" +
                              member("loginid", "java.lang.String", "joe<") +
                              member("paidAccount", "java.lang.Boolean", "false") +
                              member("quotaAvailable", "java.lang.Long", "1500") +
                              member("userid", "java.lang.Integer", "9");
  const std::string wrapped =
      "            <bean name=\"viruraved.xmlsiteapi2.remoteobjects.UserAccountObject\">\n"
      "              " + members + "            </bean>\n";
  EXPECT_EQ(account.toXml("account", false), wrapped);
  // The text from the first toXml call is kept: after userid changes, and with true as the second
  // argument, the output is still that first text.
  account.userid = 10;  // later changes do not alter the kept text
  EXPECT_EQ(account.toXml("account", true), wrapped);

  UserAccountObject element;
  element.userid = 3;
  // A fresh account with only userid set writes just that member, with no bean wrapper, when named
  // accounts, whatever the second argument.
  EXPECT_EQ(element.toXml("accounts", true), member("userid", "java.lang.Integer", "3"));
  EXPECT_EQ(element.toXml("accounts", false), member("userid", "java.lang.Integer", "3"));
}

TEST(RequestWriterTest, BeanAndBeanArrayMembers) {
  UserAccountObject a, b;
  a.userid = 1;
  b.userid = 2;
  // A bean member wraps the bean's own toXml text for the same member name.
  EXPECT_EQ(writeArgumentMembers("account%o", {Arg::bean(&a)}),
            "\t      <member>\n            <name>account</name>\n              " +
                a.toXml("account", false) + "          </member>\n");
  UserAccountObject c, d;
  c.userid = 3;
  d.userid = 4;
  // Each element of a bean array is written as its bare member list inside one array element,
  // whose type comes from the given bean name.
  EXPECT_EQ(writeArgumentMembers(
                "accounts%O", {Arg::beanArray({{&c, &d}, "UserAccountObject"})}),
            "          <member>\n            <name>accounts</name>\n"
            "            <array length=\"2\" "
            "type=\"viruraved.xmlsiteapi2.remoteobjects.UserAccountObject\">\n              " +
                member("userid", "java.lang.Integer", "3") +
                member("userid", "java.lang.Integer", "4") +
                "            </array>\n          </member>\n");
  // A null bean writes no member.
  EXPECT_EQ(writeArgumentMembers("account%o", {Arg::bean(nullptr)}), "");
}

}  // namespace
}  // namespace vxa
