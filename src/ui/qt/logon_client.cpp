/*
 * Gives the Logon dialog its login client: a thin LogonClient that passes each login to a
 * SiteApiClient built from the stored settings, and the test that decides which failures let the
 * user retype the password.
 */
#include "ui/qt/logon_client.h"

#include <strings.h>

#include "settings/settings_store.h"

#include "siteapi/site_api_client.h"

namespace vxa {
namespace {

class SiteApiLogonClient : public LogonClient {
 public:
  SiteApiLogonClient(const std::string& url, const std::string& siteName, bool encryption)
      : client_(url.c_str(), siteName.c_str(), encryption, 32) {}

  LogonAnswer loginUser(const std::string& loginId, const std::string& password,
                        const std::optional<std::string>& machineId) override {
    // On success the error text stays empty; on failure it is the client's error text, which
    // isPasswordRetryError then compares.
    if (client_.loginUser(loginId, password, machineId)) return {true, {}};
    return {false, client_.errorText()};
  }

 private:
  SiteApiClient client_;
};

}  // namespace

std::unique_ptr<LogonClient> makeSiteApiLogonClient() {
  SettingsStore settings;
  std::string url;
  std::string siteName;
  bool encryption = false;
  settings.readText("URL", url);
  settings.readText("SiteName", siteName);
  settings.readFlag("Encryption", encryption);
  return std::make_unique<SiteApiLogonClient>(url, siteName, encryption);
}

bool isPasswordRetryError(const std::string& errorText) {
  // strcasecmp compares whole strings and ignores only letter case, so any extra word or blank
  // makes the failure one that closes the dialog.
  return strcasecmp(errorText.c_str(), "Invalid Password") == 0 ||
         strcasecmp(errorText.c_str(), "Password  must be specified.") == 0;
}

}  // namespace vxa
