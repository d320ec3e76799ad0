/*
 * Runs the start-up update check behind a catch-all. It reads the version record of the running
 * program and fills an UpdateRunEnvironment with the settings store, that version, the download
 * parent folder and the built-in update key. It adds callbacks for connecting, starting a program
 * and logging to stderr, then hands the environment to runUpdate. Any exception becomes a logged
 * failure and ContinueStartup, so start-up is never stopped here.
 */
#include "engine/update/update_checker.h"

#include <cstdio>
#include <exception>

#include "engine/settings/settings_store.h"
#include "engine/update/built_in_update_key.h"
#include "engine/update/program_starter.h"
#include "engine/update/site_remote_tree.h"
#include "engine/update/update_run.h"
#include "engine/version/file_version_info.h"
#include "platform/paths.h"

namespace vxa {

UpdateResult runUpdateCheck(const UpdateCheckContext& context) {
  auto log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  try {
    SettingsStore settings;
    FileVersionInfo version;
    if (!version.read(context.programPath)) {
      log("Status*No version record found, running version taken as 0.0.0.0|Program*" +
          context.programPath);
    }

    UpdateRunEnvironment env;
    env.settings = &settings;
    env.runningVersion = {version.part(0), version.part(1), version.part(2), version.part(3)};
    env.downloadParent = joinPath(cacheHome(), "nimbrel");
    env.updatePublicKey = builtInUpdatePublicKey();
    // The lambda holds context by reference, and env does not outlive this call. Each call builds
    // a new SiteRemoteTree.
    env.connect = [&context]() -> std::unique_ptr<RemoteTree> {
      return std::make_unique<SiteRemoteTree>(context.serverUrl, context.siteName, context.encryption);
    };
    env.startProgram = startProgram;
    env.log = log;
    return runUpdate(context, env).result;
  } catch (const std::exception& e) {
    // Start-up goes on whatever happened here.
    log(std::string("Status*Update check FAILED|Reason*") + e.what());
  } catch (...) {
    log("Status*Update check FAILED|Reason*Unknown error");
  }
  return UpdateResult::ContinueStartup;
}

}  // namespace vxa
