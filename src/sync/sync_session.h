#pragma once
// The state that the engine shares with the sync passes: the account values
// the login step needs, the root folder's FID, the two site API clients and
// the lock that keeps one thread at a time on the send client. The engine
// creates one at start and publishes it (SetCurrentSyncSession) because the
// change watcher's thread sends local changes through it when AutoSync is on.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/settings/settings_store.h"
#include "sync/online_check.h"

namespace vxa {

class SiteApiClient;
class UserInterface;

class SyncSession {
 public:
  SyncSession(std::string loginId, std::string password, std::string machineId,
              std::string homeDir, bool autoSync, UserInterface& ui);
  ~SyncSession();

  std::string loginId() const;
  std::string password() const;
  std::string machineId() const;
  void setMachineId(const std::string& id);
  const std::string& homeDir() const { return homeDir_; }
  bool autoSync() const { return autoSync_; }
  UserInterface& ui() const { return ui_; }

  // A settings store on the key this session uses (the user's key unless a
  // test named another file).
  SettingsStore settings() const;
  void setSettingsKeyFile(std::string file) { settingsKeyFile_ = std::move(file); }

  // -1 until the login step has found it.
  std::atomic<int32_t> rootFid{-1};
  // "KeepVersions", read once at engine start.
  std::atomic<bool> keepVersions{true};
  // Asked before every login.
  OnlineCheck isOnLine = [] { return true; };

  // The client of the server pass, and the client that sends local changes.
  std::unique_ptr<SiteApiClient> syncClient;
  std::unique_ptr<SiteApiClient> sendClient;
  // Held around every use of the send client and LocalTree by a send: the
  // engine thread and (with AutoSync) the watcher thread both send.
  std::recursive_mutex sendMutex;

 private:
  mutable std::mutex mutex_;  // guards the texts below
  std::string loginId_;
  std::string password_;
  std::string machineId_;
  const std::string homeDir_;
  const bool autoSync_;
  UserInterface& ui_;
  std::string settingsKeyFile_;
};

// The session of the running engine, or null.
SyncSession* CurrentSyncSession();
void SetCurrentSyncSession(SyncSession* session);

}  // namespace vxa
