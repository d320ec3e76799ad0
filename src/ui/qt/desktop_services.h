#pragma once
// What the tray and the dialogs need from the desktop, gathered so that a
// test can replace each piece: message boxes and the folder browser, opening
// a link, starting a program, the Logon dialog's site API client, and the
// program's install folder (the home directory must not lie inside it).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/qt/dialog_prompts.h"
#include "ui/qt/logon_client.h"

namespace vxa {

struct DesktopServices {
  DialogPrompts* prompts = nullptr;  // null: qtDialogPrompts()
  // GotoURL: the shell result code, above 32 for success.
  std::function<int(const std::string& url)> openUrl;
  // Starts a program without waiting; false when it could not be started.
  std::function<bool(const std::vector<std::string>& argv)> startProcess;
  // Makes the Logon dialog's own client, the first time Login is pressed.
  std::function<std::unique_ptr<LogonClient>()> makeLogonClient;
  std::string installDir;

  // The real desktop: Qt message boxes, xdg-open with the $BROWSER fallback,
  // posix_spawn, the site API client from the settings, programDir().
  static DesktopServices system();
  // Fills every piece left empty with the system's.
  DesktopServices completed() const;
  DialogPrompts& dialogPrompts() const { return prompts ? *prompts : qtDialogPrompts(); }
};

}  // namespace vxa
