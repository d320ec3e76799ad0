#pragma once
// Start-up of vxa: parses the command line, forwards "sync" and "stop"
// requests to a running engine, makes sure only one engine runs, loads the
// settings, runs the self-update check, asks for credentials when needed,
// and runs the SyncEngine until it stops.
//
// What later parts provide is reached through StartupHooks, so start-up
// itself never changes when they are plugged in.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/command_line_options.h"
#include "engine/engine_settings.h"
#include "settings/settings_store.h"
#include "engine/settings_defaults.h"
#include "ui/user_interface.h"

namespace vxa {

struct StartupHooks {
  // Makes the user interface backend for the options ("-ui qt|console").
  std::function<std::unique_ptr<UserInterface>(const CommandLineOptions&)> makeUserInterface;
  // Runs the self-update check; true when start-up must end (the new program
  // was started). Empty: no update check is built in.
  std::function<bool(const EngineSettings& settings, UserInterface& ui,
                     const std::function<void()>& releaseInstanceLock)>
      updateCheck;
  // Constructs the SyncEngine, runs its main loop to the end and destroys it.
  // Empty: the engine is not built in.
  std::function<int(const EngineSettings& settings, UserInterface& ui)> runEngine;
  // Creates and customises a new home folder.
  std::function<void(const std::string& homeDir)> customiseHomeFolder;
  // Makes every server connection made from here on trust the CA file of
  // the "CAFile" setting (empty: the system's trust store alone). Called
  // before the update check. Empty: no client is built in.
  std::function<void(const std::string& caFile)> trustCaFile;
};

// Where start-up finds the user's files; the defaults come from platform/paths.h.
struct StartupPaths {
  std::string instanceLock;
  std::string controlSocket;
  std::string installDir;
  std::string documentsDir;
  // Why the runtime folder, which holds the lock and the control socket,
  // must not be used; empty when it may.
  std::string runtimeProblem;
  static StartupPaths fromEnvironment();
};

class Startup {
 public:
  Startup(StartupHooks hooks, StartupPaths paths);

  // The whole start-up; returns the process exit code.
  int run(const std::vector<std::string>& args);

  // Step 5: the settings as the engine gets them (registry, then init.roo).
  static EngineSettings loadSettings(SettingsStore& store, const std::string& installDir,
                                     const DefaultsEnvironment& defaults);
  // The "CAFile" setting: the settings, overridden by init.roo.
  static std::string loadCaFile(const SettingsStore& store, const std::string& installDir);

  // Exit code when the engine cannot start safely (the runtime folder or
  // its lock file cannot be used).
  static constexpr int kCannotStart = 1;

 private:
  int runAsEngine(const CommandLineOptions& options, UserInterface& ui);
  // Says why on standard error and in a message box, and gives kCannotStart.
  int refuseToStart(const CommandLineOptions& options, const std::string& why);

  StartupHooks hooks_;
  StartupPaths paths_;
  std::function<void()> releaseLock_;
};

}  // namespace vxa
