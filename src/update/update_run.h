#pragma once
// One run of the update check with every collaborator given, so that the
// whole plan can run against a test server tree, a settings file of its own
// and a recorded program start. runUpdateCheck fills it with the real ones.
//
// The plan: show "Checking for updates...."; log in to the update account
// and list its top level; delete "<program path>.old"; read and delete
// "ForceUpdate"; find the update folder and compare its description with the
// running version. No update: close the notice, continue start-up. Update:
// write "EngineUpdated", show "Updating Nimbrel Sync Engine Components",
// back the install folder up, download the signature file "KTE.sig" and the
// update folder, check the signature against the trusted key, install,
// close the notices, release the lock, start the new program, end the
// process. Any failure on the way (an update without a signature, or one
// whose signature does not cover exactly what arrived, included) leaves the
// installation as it was, removes the download and "EngineUpdated" again,
// logs one status line with the reason and continues start-up.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "update/remote_tree.h"
#include "update/update_checker.h"

namespace vxa {

class SettingsStore;

inline constexpr const char* kUpdateLoginId = "orchid";
inline constexpr const char* kUpdatePassword = "orchid";
inline constexpr const char* kUpdateMachineId = "ltdcrds14796";
inline constexpr const char* kUpdateNoticeCaption = "Corvane Nimbrel Sync Engine";
inline constexpr const char* kCheckingNoticeText = "Checking for updates....";
inline constexpr const char* kUpdatingNoticeText = "Updating Nimbrel Sync Engine Components";
inline constexpr const char* kEngineUpdatedValue = "EngineUpdated";
inline constexpr const char* kForceUpdateValue = "ForceUpdate";

struct UpdateRunEnvironment {
  SettingsStore* settings = nullptr;
  // The running version: runningVersion[3] is the major number.
  std::array<uint16_t, 4> runningVersion{};
  // Where the private folder that the update is downloaded to is made
  // (cacheHome() + "/nimbrel"); the folder is removed afterwards.
  std::string downloadParent;
  // The update public key file's text that signatures are checked with
  // (builtInUpdatePublicKey()); empty: no update is installed.
  std::string updatePublicKey;
  // Creates the server connection (for the user's server, site and
  // encryption).
  std::function<std::unique_ptr<RemoteTree>()> connect;
  // Starts the new program; false (with err) when it could not be started.
  std::function<bool(const std::string& program, std::string& err)> startProgram;
  // One status line ("Status*...|Key*Value").
  std::function<void(const std::string& line)> log;
};

struct UpdateRunOutcome {
  UpdateResult result = UpdateResult::ContinueStartup;
  bool updateFound = false;
  // Why a found update was not installed; empty otherwise.
  std::string failure;
};

UpdateRunOutcome runUpdate(const UpdateCheckContext& context, const UpdateRunEnvironment& environment);

}  // namespace vxa
