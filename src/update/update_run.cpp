/*
 * Runs one update check from start to end: it skips read-only installs, logs in to the update
 * account and compares the server's version with the running one. For a newer or forced version it
 * backs up, downloads the signature and the update folder into a private folder, verifies them
 * against the built-in key and installs. The install chain stops at the first failed step, whose
 * message goes to outcome.failure and the log. Only a completed install releases the lock, starts
 * the new program and returns EndProcess.
 */
#include "update/update_run.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/settings_store.h"
#include "update/folder_downloader.h"
#include "update/signature/update_public_key.h"
#include "update/signature/update_signature_file.h"
#include "update/update_folder_finder.h"
#include "update/update_installer.h"
#include "update/update_verification.h"
#include "update/version_comparison.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

std::string versionText(const std::array<uint16_t, 4>& parts) {
  return std::to_string(parts[3]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[1]) + "." + std::to_string(parts[0]);
}

// Only checks that the key text parses; verifyUpdate receives the same text again later.
bool haveTrustedKey(const std::string& keyText, std::string& err) {
  UpdatePublicKey key;
  std::string why;
  if (UpdatePublicKey::fromText(keyText, key, why)) return true;
  err = "this program has no usable update key built in (" + why + ")";
  return false;
}

bool hasSignature(const UpdateFolderNodes& found, std::string& err) {
  if (found.signature) return true;
  err = std::string("the update is not signed: there is no ") + kUpdateSignatureFileName +
        " beside the update folder";
  return false;
}

// Downloads the signature file into the (empty, private) download folder,
// reads it and removes it again before the update folder arrives there.
bool fetchSignature(RemoteTree& tree, const NodeObject& node, const std::string& downloadFolder,
                    std::string& text, std::string& err) {
  // The file is unlinked below whatever happens, so the download folder holds only the update
  // folder afterwards.
  const std::string path = joinPath(downloadFolder, kUpdateSignatureFileName);
  struct stat st {};
  const bool fetched = tree.retrieve(node.fid, path);
  // lstat keeps a link from passing as the file, and the size cap matches the one
  // UpdateSignatureFile::parse applies.
  const bool fits = fetched && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<uint64_t>(st.st_size) <= kMaxUpdateSignatureFileBytes;
  const bool read = fits && readWholeFile(path, text);
  // The client's error text is taken only when the download itself failed.
  const std::string why = fetched ? "" : ": " + tree.errorText();
  ::unlink(path.c_str());
  if (read) return true;
  // The first failed condition picks the message: not fetched, then not a regular file within the
  // cap, then unreadable.
  err = !fetched ? "cannot download the update signature " + std::string(kUpdateSignatureFileName) + why
        : !fits  ? "the update signature is not a file of at most 16 MiB"
                 : "cannot read the downloaded update signature";
  return false;
}

}  // namespace

UpdateRunOutcome runUpdate(const UpdateCheckContext& context, const UpdateRunEnvironment& env) {
  UpdateRunOutcome outcome;
  // env.log may be empty; log lines then go nowhere.
  auto log = [&env](const std::string& line) {
    if (env.log) env.log(line);
  };
  // With no UI this gives null, and each later use of a notice allows for that.
  auto notice = [&context](const char* text) -> std::unique_ptr<Notice> {
    return context.ui ? context.ui->showNotice(kUpdateNoticeCaption, text) : nullptr;
  };

  // A package install: the user cannot replace the program, and the package
  // manager brings its updates. Nothing is asked of the server.
  if (::access(context.installDir.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)) {
    // Only EACCES and EROFS skip the check; any other access error, such as a missing folder, goes
    // on to the server. outcome is returned unchanged.
    log("Status*Update check skipped: the program folder is not writable, updates come from the package "
        "manager|Folder*" + context.installDir);
    return outcome;
  }

  // Held until the function returns or the update starts, so the notice stays up while the server
  // is asked.
  std::unique_ptr<Notice> checking = notice(kCheckingNoticeText);

  // A null connection or a failed login leaves topLevel empty, and the run then ends below as if
  // no update were offered, after the cleanup steps.
  std::unique_ptr<RemoteTree> tree = env.connect();
  std::optional<std::vector<NodeObject>> topLevel;
  if (tree && tree->login(kUpdateLoginId, kUpdatePassword, kUpdateMachineId)) {
    topLevel = tree->children(0);
  }

  // Left by the previous update.
  ::unlink((context.programPath + ".old").c_str());

  // The force flag is read and removed on every run that gets this far, so it applies to this one
  // check only, whether or not an update follows.
  SettingsStore& settings = *env.settings;
  const bool forced = settings.exists(kForceUpdateValue);
  if (forced) settings.remove(kForceUpdateValue);

  std::optional<UpdateFolderNodes> found;
  if (topLevel) found = findUpdateFolder(*tree, *topLevel);
  const uint16_t parts[4] = {env.runningVersion[0], env.runningVersion[1], env.runningVersion[2],
                             env.runningVersion[3]};
  // No folder, no description or a version that is not newer all end quietly; serverVersionIsNewer
  // decides what forced changes.
  if (!found || !found->folder.description ||
      !serverVersionIsNewer(*found->folder.description, parts, forced)) {
    return outcome;  // the notice closes with `checking`
  }
  const NodeObject* folder = &found->folder;

  outcome.updateFound = true;
  log("Status*Updating Nimbrel Sync Engine Components|ServerVersion*" + *folder->description +
      "|RunningVersion*" + versionText(env.runningVersion));
  // Set before the attempt and removed again on failure, so it stays set only after a successful
  // install.
  settings.writeFlag(kEngineUpdatedValue, true);
  if (checking) checking->hide();
  std::unique_ptr<Notice> updating = notice(kUpdatingNoticeText);

  // The backup folder is named after the running version, so a backup of any other version is left
  // alone.
  UpdateInstaller installer(context.installDir, leafName(context.programPath),
                            UpdateInstaller::backupFolderFor(context.installDir, env.runningVersion),
                            env.downloadParent);
  std::string err, signature;
  // Order matters: the key and the signature's presence are checked before anything is written,
  // and the backup is complete before the download begins. The signature is fetched before the
  // folder fills the download folder, and install runs only on a verified download.
  bool installed = haveTrustedKey(env.updatePublicKey, err) && hasSignature(*found, err) &&
                   installer.backUp(err) &&
                   installer.prepareDownloadFolder(err) &&
                   fetchSignature(*tree, *found->signature, installer.downloadFolder(), signature,
                                  err) &&
                   downloadFolder(*tree, folder->fid, installer.downloadFolder(), err) &&
                   verifyUpdate(env.updatePublicKey, signature, *folder->description,
                                installer.downloadFolder(), err) &&
                   installer.install(err);
  if (!installed) {
    // Nothing unchecked stays behind to be picked up later.
    installer.discardDownload();
    // outcome.updateFound stays true, so a caller can tell a failed update from no update.
    settings.remove(kEngineUpdatedValue);
    outcome.failure = err;
    log("Status*Updating Nimbrel Sync Engine Components FAILED|Reason*" + err);
    return outcome;
  }

  // Both notices close before the new program starts.
  updating.reset();
  checking.reset();
  // The lock is released before the start so that the new program can take it.
  if (context.releaseInstanceLock) context.releaseInstanceLock();
  if (!env.startProgram(installer.programFile(), err)) {
    log("Status*Starting the updated engine FAILED|Reason*" + err);
  }
  // EndProcess even when the start failed, since the new program is already installed.
  outcome.result = UpdateResult::EndProcess;
  return outcome;
}

}  // namespace vxa
