#pragma once
// The Logon dialog's own connection to the service: one loginUser call per
// press of Login. The dialog only needs to know whether the call failed and
// with which error text.

#include <memory>
#include <optional>
#include <string>

namespace vxa {

struct LogonAnswer {
  bool ok = false;
  std::string errorText;  // the client's error text after a failure
};

class LogonClient {
 public:
  virtual ~LogonClient() = default;
  // machineId: nothing when no machine identifier is stored.
  virtual LogonAnswer loginUser(const std::string& loginId, const std::string& password,
                                const std::optional<std::string>& machineId) = 0;
};

// A site API client for the settings "URL", "SiteName" and "Encryption",
// with call passwords of 32 characters. Without the site API client in this
// program every login fails with an explanation.
std::unique_ptr<LogonClient> makeSiteApiLogonClient();

// The two answers that keep the Logon dialog open: "Invalid Password" and
// "Password  must be specified." (two blanks), in any letter case.
bool isPasswordRetryError(const std::string& errorText);

}  // namespace vxa
