/*
 * Builds the real desktop services, and fills the gaps in a partly set one.
 */
#include "ui/qt/desktop_services.h"

#include "platform/paths.h"
#include "ui/hyperlink_opener.h"
#include "ui/hyperlink_process.h"

namespace vxa {

DesktopServices DesktopServices::system() {
  DesktopServices s;
  s.prompts = &qtDialogPrompts();
  s.openUrl = [](const std::string& url) { return gotoUrl(url); };
  s.startProcess = [](const std::vector<std::string>& argv) { return startDetachedProcess(argv).started; };
  s.makeLogonClient = makeSiteApiLogonClient;
  s.installDir = programDir();
  return s;
}

DesktopServices DesktopServices::completed() const {
  // A full system set is built even when nothing is missing. Only empty pieces are taken from it,
  // so the pieces the caller set, such as a test's openUrl alone, stay as they are.
  const DesktopServices system = DesktopServices::system();
  DesktopServices s = *this;
  if (!s.prompts) s.prompts = system.prompts;
  if (!s.openUrl) s.openUrl = system.openUrl;
  if (!s.startProcess) s.startProcess = system.startProcess;
  if (!s.makeLogonClient) s.makeLogonClient = system.makeLogonClient;
  if (s.installDir.empty()) s.installDir = system.installDir;
  return s;
}

}  // namespace vxa
