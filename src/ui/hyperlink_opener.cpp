/*
 * Opens a target accepted by linkTargetToOpen with the desktop opener and maps its start error or
 * exit code to a shell-style result; only on failure does it fall back to a detached $BROWSER
 * command.
 */
#include "ui/hyperlink_opener.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "ui/hyperlink_command_line.h"
#include "ui/hyperlink_errors.h"
#include "ui/hyperlink_process.h"
#include "ui/hyperlink_target.h"

namespace vxa {
namespace {

// xdg-open's exit codes: 1 syntax error, 2 file not found, 3 no tool to open
// it with, 4 the action failed.
int shellCodeForOpenerExit(int exitCode) {
  switch (exitCode) {
    // Only exit code 2 keeps its own value; 1 becomes 27, and every other code, including 3 and 4,
    // becomes 31.
    case 1: return 27;
    case 2: return 2;
    default: return 31;
  }
}

}  // namespace

LinkOpenerEnvironment LinkOpenerEnvironment::fromProcess() {
  LinkOpenerEnvironment e;
  if (const char* b = std::getenv("BROWSER")) e.browser = b;
  return e;
}

int shellCodeForStartError(int error) {
  switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM: return 5;
    case ENOMEM: return 8;
    case EAGAIN: return 0;
    case ENOEXEC: return 11;
    case ETXTBSY: return 26;
    default: return 31;
  }
}

int gotoUrl(const std::string& url, const LinkOpenerEnvironment& environment) {
  const std::optional<std::string> target = linkTargetToOpen(url);
  if (!target) return kLinkTargetRefused;

  const ProcessRun opener = runProcessFor({environment.desktopOpener, *target}, environment.openerWait);
  int result = kLinkOpened;
  // An opener still running at the deadline reports exited as false and keeps kLinkOpened.
  if (!opener.started) result = shellCodeForStartError(opener.error);
  else if (opener.exited && opener.exitCode != 0) result = shellCodeForOpenerExit(opener.exitCode);
  if (result > 32) return result;

  // The fallback: the user's browser command.
  std::string registered = environment.browser;
  // Only the first ':'-separated entry is tried: "a:b" becomes "a".
  registered = registered.substr(0, registered.find(':'));
  if (registered.empty()) return result;
  std::optional<std::vector<std::string>> command = browserCommand(registered, *target);
  // A fallback that cannot be built leaves the opener's failure code as the result.
  if (!command) return result;
  const ProcessStart browser = startDetachedProcess(*command);
  return browser.started ? kLinkOpened : shellCodeForStartError(browser.error);
}

int gotoUrl(const std::string& url) { return gotoUrl(url, LinkOpenerEnvironment::fromProcess()); }

}  // namespace vxa
