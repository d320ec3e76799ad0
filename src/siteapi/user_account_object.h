#pragma once
// The user's account as the server describes it. Every field starts absent:
// texts nullopt, numbers and flags kUnsetInteger (quotas kUnsetInteger as a
// double). Flags hold 0 or 1 once set.

#include <cstdint>
#include <optional>
#include <string>

#include "siteapi/bean_object.h"

namespace vxa {

class UserAccountObject : public BeanObject {
 public:
  std::optional<std::string> loginid;
  std::optional<std::string> password;
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> emailAddress;
  int32_t publishMode = kUnsetInteger;
  int32_t viruravedQuota = kUnsetInteger;
  double totalQuota = kUnsetInteger;
  double quotaUsed = kUnsetInteger;
  double quotaAvailable = kUnsetInteger;
  int32_t promptToLockFiles = kUnsetInteger;  // boolean
  int32_t accountState = kUnsetInteger;       // boolean held as 0 or 1
  int32_t accountExpirationDate = kUnsetInteger;  // seconds since 1970
  int32_t paidAccount = kUnsetInteger;        // boolean
  int32_t accountType = kUnsetInteger;
  int32_t userCount = kUnsetInteger;
  int32_t userid = kUnsetInteger;  // read from member "uid", written as "userid"

  // Writes the set fields as simple members in a fixed order (texts are not
  // escaped). The first text produced is kept for the object's lifetime.
  const std::string& toXml(const std::string& memberName, bool arrayElement) override;
  std::string typeName() const override { return "UserAccountObject"; }

 private:
  std::optional<std::string> keptXml_;
};

}  // namespace vxa
