/*
 * Builds the real environment for an update run and hands it to runUpdate. That environment is the
 * settings, the running version, a download parent in the cache folder, the built-in public key, a
 * SiteRemoteTree factory, the program starter and a log to standard error. Any exception on the
 * way is logged and turned into ContinueStartup.
 */
#include "update/update_checker.h"

#include <cstdio>
#include <exception>

#include "settings/settings_store.h"
#include "update/built_in_update_key.h"
#include "update/program_starter.h"
#include "update/site_remote_tree.h"
#include "update/update_run.h"
#include "version/file_version_info.h"
#include "platform/paths.h"

namespace vxa {

UpdateResult runUpdateCheck(const UpdateCheckContext& context) {
  auto log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  try {
    SettingsStore settings;
    FileVersionInfo version;
    // An unreadable version record does not stop the check; the run goes on with whatever parts
    // FileVersionInfo then gives.
    if (!version.read(context.programPath)) {
      log("Status*No version record found, running version taken as 0.0.0.0|Program*" +
          context.programPath);
    }

    UpdateRunEnvironment env;
    env.settings = &settings;
    env.runningVersion = {version.part(0), version.part(1), version.part(2), version.part(3)};
    env.downloadParent = joinPath(cacheHome(), "nimbrel");
    env.updatePublicKey = builtInUpdatePublicKey();
    // The connection is made only when runUpdate asks for it, after its writable-folder check.
    // Capturing context by reference holds because runUpdate returns before this function does.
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
  // Reached only after an exception, since the try block returns runUpdate's result.
  return UpdateResult::ContinueStartup;
}

}  // namespace vxa
