#pragma once
// The self-update check that start-up runs after loading the settings and
// before any logon dialog. It looks for a newer version of the program in
// the "KTE" folder of the update account on the user's server and, when it
// finds one, installs it, restarts the new program and tells start-up to end.
// A failed check never stops start-up.

#include <functional>
#include <string>

namespace vxa {

class UserInterface;

struct UpdateCheckContext {
  std::string serverUrl;    // "URL" setting: host, optionally ":port"
  std::string siteName;     // "SiteName" setting
  bool encryption = false;  // "Encryption" setting
  std::string installDir;   // "InstallDir" setting
  // The running program's file; its version record is the running version,
  // and the program file of the same name in installDir is replaced,
  // renamed to "<name>.old" and restarted.
  std::string programPath;
  UserInterface* ui = nullptr;  // the Message dialogs; none when null
  // Releases the single-instance lock; called just before the new program
  // is started, so that it can become the engine.
  std::function<void()> releaseInstanceLock;
};

enum class UpdateResult { ContinueStartup, EndProcess };

// ContinueStartup when there was no update or it could not be installed
// (the installation is then left as it was); EndProcess after an update was
// installed, the lock released and the new program started.
UpdateResult runUpdateCheck(const UpdateCheckContext& context);

}  // namespace vxa
