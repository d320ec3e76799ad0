/*
 * Drives one update attempt from the check to the restart. It shows a notice, connects and logs
 * in, deletes a leftover old program file, consumes the force flag and compares the server
 * folder's description with the running version. Only a newer or forced version goes on to backup,
 * download into the private folder and install. The new program is then started and the caller is
 * told to end the process. Each notice closes when its unique_ptr is reset or destroyed.
 */
#include "engine/update/update_run.h"

#include <unistd.h>

#include "engine/settings/settings_store.h"
#include "engine/update/folder_downloader.h"
#include "engine/update/update_folder_finder.h"
#include "engine/update/update_installer.h"
#include "engine/update/version_comparison.h"
#include "platform/paths.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

std::string versionText(const std::array<uint16_t, 4>& parts) {
  return std::to_string(parts[3]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[1]) + "." + std::to_string(parts[0]);
}

}  // namespace

UpdateRunOutcome runUpdate(const UpdateCheckContext& context, const UpdateRunEnvironment& env) {
  UpdateRunOutcome outcome;
  auto log = [&env](const std::string& line) {
    if (env.log) env.log(line);
  };
  auto notice = [&context](const char* text) -> std::unique_ptr<Notice> {
    return context.ui ? context.ui->showNotice(kUpdateNoticeCaption, text) : nullptr;
  };

  std::unique_ptr<Notice> checking = notice(kCheckingNoticeText);

  std::unique_ptr<RemoteTree> tree = env.connect();
  std::optional<std::vector<NodeObject>> topLevel;
  // When tree is null or login fails, topLevel stays empty, so no folder is searched and the
  // default outcome is returned. A set topLevel also means tree is non-null for the dereference
  // below.
  if (tree && tree->login(kUpdateLoginId, kUpdatePassword, kUpdateMachineId)) {
    topLevel = tree->children(0);
  }

  // Left by the previous update.
  ::unlink((context.programPath + ".old").c_str());

  SettingsStore& settings = *env.settings;
  // The force flag is removed on every check, so it counts for one check only, even when nothing
  // newer is found.
  const bool forced = settings.exists(kForceUpdateValue);
  if (forced) settings.remove(kForceUpdateValue);

  std::optional<NodeObject> folder;
  if (topLevel) folder = findUpdateFolder(*tree, *topLevel);
  const uint16_t parts[4] = {env.runningVersion[0], env.runningVersion[1], env.runningVersion[2],
                             env.runningVersion[3]};
  if (!folder || !folder->description ||
      !serverVersionIsNewer(*folder->description, parts, forced)) {
    return outcome;  // the notice closes with `checking`
  }

  outcome.updateFound = true;
  log("Status*Updating Nimbrel Sync Engine Components|ServerVersion*" + *folder->description +
      "|RunningVersion*" + versionText(env.runningVersion));
  settings.writeFlag(kEngineUpdatedValue, true);
  if (checking) checking->hide();
  std::unique_ptr<Notice> updating = notice(kUpdatingNoticeText);

  UpdateInstaller installer(context.installDir, leafName(context.programPath),
                            UpdateInstaller::backupFolderFor(context.installDir, env.runningVersion),
                            env.downloadParent);
  std::string err;
  // Stops at the first failing step, whose message stays in err.
  bool installed = installer.backUp(err) && installer.prepareDownloadFolder(err) &&
                   downloadFolder(*tree, folder->fid, installer.downloadFolder(), err) &&
                   installer.install(err);
  if (!installed) {
    settings.remove(kEngineUpdatedValue);
    outcome.failure = err;
    log("Status*Updating Nimbrel Sync Engine Components FAILED|Reason*" + err);
    return outcome;
  }

  // The notices close and the instance lock is released before the new program starts, so that
  // program can take the lock. A failed start is only logged, and the process still ends.
  updating.reset();
  checking.reset();
  if (context.releaseInstanceLock) context.releaseInstanceLock();
  if (!env.startProgram(installer.programFile(), err)) {
    log("Status*Starting the updated engine FAILED|Reason*" + err);
  }
  outcome.result = UpdateResult::EndProcess;
  return outcome;
}

}  // namespace vxa
