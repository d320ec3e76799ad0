#pragma once
// The state one engine shares with its sync passes: the account values the
// login step needs, the root folder's FID, the two site API clients with the
// lock that keeps one thread at a time on the send client, and the engine's
// local state, sync journal, activity log, settings and user interface.
// The engine creates one at start and hands it to every part; nothing of it
// is process-wide, so two engines can run side by side in one process.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "settings/settings_store.h"
#include "sync/account_check.h"
#include "sync/online_check.h"
#include "sync/shown_errors.h"

namespace vxa {

class ActivityLog;
class LocalState;
class SiteApiClient;
class SyncJournal;
class UserInterface;

struct SyncAccount {
  std::string loginId;
  std::string password;
  std::string machineId;
  std::string homeDir;
  bool autoSync = false;
  // The settings key file of this engine (empty: the current user's).
  std::string settingsKeyFile;
};

class SyncSession {
 public:
  SyncSession(SyncAccount account, UserInterface& ui, LocalState& local, SyncJournal& journal,
              ActivityLog& log);
  ~SyncSession();

  std::string loginId() const;
  std::string password() const;
  std::string machineId() const;
  void setMachineId(const std::string& id);
  const std::string& homeDir() const { return account_.homeDir; }
  bool autoSync() const { return account_.autoSync; }
  UserInterface& ui() const { return ui_; }
  LocalState& local() const { return local_; }
  SyncJournal& journal() const { return journal_; }

  // A settings store on the key this engine uses.
  SettingsStore settings() const;
  // Reports one status message to the engine's activity log.
  void log(std::string_view message, int showError) const;

  // -1 until the login step has found it.
  std::atomic<int32_t> rootFid{-1};
  // "KeepVersions", read once at engine start.
  std::atomic<bool> keepVersions{true};
  // Asked before every login.
  OnlineCheck isOnLine = [] { return true; };
  // True while a failed login has been shown and no login succeeded since,
  // so that a server that stays away is reported once, not every cycle.
  std::atomic<bool> loginFailureShown{false};
  // The error dialogs of this cycle, each shown once.
  ShownErrors shownErrors;

  // The client of the server pass, and the client that sends local changes.
  std::unique_ptr<SiteApiClient> syncClient;
  std::unique_ptr<SiteApiClient> sendClient;
  // Held around every use of the send client.
  std::recursive_mutex sendMutex;
  // The account record sending checks, shared by every thread that sends;
  // the engine makes it ask afresh at every round of sends.
  AccountCheck account;

 private:
  mutable std::mutex mutex_;  // guards the texts of account_
  SyncAccount account_;
  UserInterface& ui_;
  LocalState& local_;
  SyncJournal& journal_;
  ActivityLog& log_;
};

}  // namespace vxa
