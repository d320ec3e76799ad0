#include "sync/ensure_logged_in.h"

#include <strings.h>

#include <optional>

#include "siteapi/site_api_client.h"
#include "sync/activity_log.h"
#include "sync/sync_session.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

constexpr int32_t kTopLevelFolderType = 3;
// What a server that has no time for a call answers.
constexpr const char* kServerBusyText = "The server is busy; try again later";

// The Error dialog with the service's help link, once per cycle.
void showServerInfo(SyncSession& session, const std::string& error) {
  SettingsStore settings = session.settings();
  std::string message, url, linkText;
  settings.readText("ServerInfoMessage", message);
  settings.readText("ServerInfoURL", url);
  settings.readText("ServerInfoLinkText", linkText);
  const std::string text = message + " - " + error;
  if (session.shownErrors.firstThisCycle(text)) session.ui().showErrorDialog(text, url, linkText);
}

// The root folder: "RootFid" when stored, else the first top-level folder of
// the account.
void findRootFid(SiteApiClient& client, SyncSession& session) {
  uint32_t stored = 0;
  if (session.settings().readNumber("RootFid", stored)) {
    session.rootFid = static_cast<int32_t>(stored);
    return;
  }
  auto top = client.getChildNodes(0);
  if (!top) return;
  for (const NodeObject& node : *top) {
    if (node.fid > 0 && node.nodeType == kTopLevelFolderType) {
      session.rootFid = node.fid;
      return;
    }
  }
}

}  // namespace

bool EnsureLoggedIn(SiteApiClient& client, SyncSession& session) {
  if (!session.isOnLine()) return false;
  if (client.getUserAccount()) return true;

  // A session is given up only when the server says so. When no answer came
  // (unreachable, timed out) or the server is busy, a login would only add
  // to its load: the session is kept for the next cycle, and an outage is
  // shown once, as a failed login is.
  if (client.session() && (!client.serverRefused() || client.errorText() == kServerBusyText)) {
    const std::string error = client.errorText();
    session.log(FormatStatus("Status*Server not answering|SDKError*%s", StatusText(error).c_str()), 0);
    if (!session.loginFailureShown.exchange(true)) showServerInfo(session, error);
    return false;
  }

  const std::string loginId = session.loginId();
  session.log(FormatStatus("Status*Logging in user %s", StatusText(loginId).c_str()), 0);
  const std::string machineId = session.machineId();
  const bool ok = client.loginUser(loginId, session.password(),
                                   machineId.empty() ? std::nullopt
                                                     : std::optional<std::string>(machineId));
  if (!ok) {
    const std::string error = client.errorText();
    session.log(FormatStatus("Status*Logging in user %s FAILED|SDKError*%s", StatusText(loginId).c_str(),
                             StatusText(error).c_str()),
                0);
    SettingsStore settings = session.settings();
    const bool refused = ::strcasecmp(error.c_str(), "Invalid Password") == 0;
    // Cycles go on while the server is away; the dialog comes once per
    // outage, and always for a refused password.
    if (refused || !session.loginFailureShown.exchange(true)) {
      showServerInfo(session, error);
    }
    if (refused) settings.writeText("Password", "");
  } else {
    session.loginFailureShown = false;
  }

  if (machineId.empty()) {
    if (auto assigned = client.machineId(); assigned && !assigned->empty()) {
      session.setMachineId(*assigned);
      session.settings().writeText("MachineID", *assigned);
    }
  }
  if (ok && session.rootFid.load() == -1) findRootFid(client, session);
  return ok;
}

}  // namespace vxa
