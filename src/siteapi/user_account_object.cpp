/*
 * Serialises a UserAccountObject into the site API's bean XML. Each set field becomes a simple
 * member tagged with its Java type, through small helpers that skip unset values. The text is
 * built once and cached in keptXml_. As an array element only the members are produced; otherwise
 * they are wrapped in a bean element named after typeName().
 */
#include "siteapi/user_account_object.h"

#include <cmath>

#include "siteapi/request_writer.h"

namespace vxa {

namespace {

// Integers and the date share this helper; a field still at kUnsetInteger writes nothing, so unset
// fields are left out rather than sent as a number.
void integerMember(std::string& out, const char* name, const char* type, int32_t v) {
  if (v != kUnsetInteger) appendSimpleMember(out, name, type, std::to_string(v));
}
void booleanMember(std::string& out, const char* name, int32_t v) {
  // Any set value other than 0 is written as true; for example 1 gives "true" and 0 gives "false".
  if (v != kUnsetInteger) appendSimpleMember(out, name, "java.lang.Boolean", v ? "true" : "false");
}
void textMember(std::string& out, const char* name, const std::optional<std::string>& v) {
  if (v) appendSimpleMember(out, name, "java.lang.String", *v);
}
// Quotas travel as whole numbers of type java.lang.Long.
void quotaMember(std::string& out, const char* name, double v) {
  // Unset quotas and non-finite values (NaN, infinity) are skipped, because casting them to long
  // long is undefined; a finite value is truncated toward zero, so 1536.9 is written as 1536.
  if (v == kUnsetInteger || !std::isfinite(v)) return;
  appendSimpleMember(out, name, "java.lang.Long", std::to_string(static_cast<long long>(v)));
}

}  // namespace

const std::string& UserAccountObject::toXml(const std::string& /*memberName*/, bool arrayElement) {
  // The returned reference points into the cache, so it stays valid as long as the object does.
  if (keptXml_) return *keptXml_;
  std::string members;
  integerMember(members, "accountExpirationDate", "java.util.Date", accountExpirationDate);
  integerMember(members, "accountState", "java.lang.Integer", accountState);
  integerMember(members, "accountType", "java.lang.Integer", accountType);
  textMember(members, "emailAddress", emailAddress);
  textMember(members, "firstName", firstName);
  textMember(members, "lastName", lastName);
  textMember(members, "loginid", loginid);
  booleanMember(members, "paidAccount", paidAccount);
  textMember(members, "password", password);
  booleanMember(members, "promptToLockFiles", promptToLockFiles);
  integerMember(members, "publishMode", "java.lang.Integer", publishMode);
  quotaMember(members, "quotaUsed", quotaUsed);
  quotaMember(members, "quotaAvailable", quotaAvailable);
  quotaMember(members, "totalQuota", totalQuota);
  integerMember(members, "userCount", "java.lang.Integer", userCount);
  integerMember(members, "userid", "java.lang.Integer", userid);
  integerMember(members, "viruravedQuota", "java.lang.Integer", viruravedQuota);
  if (arrayElement) {
    keptXml_ = std::move(members);
  } else {
    // The members are framed by fixed indentation and the package prefix plus typeName(), giving a
    // bean named "viruraved.xmlsiteapi2.remoteobjects.UserAccountObject".
    keptXml_ = "            <bean name=\"viruraved.xmlsiteapi2.remoteobjects." + typeName() +
               "\">\n              " + members + "            </bean>\n";
  }
  return *keptXml_;
}

}  // namespace vxa
