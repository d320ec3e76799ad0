#include "sync/sync_session.h"

#include "siteapi/site_api_client.h"

namespace vxa {
namespace {
std::atomic<SyncSession*> gCurrentSession{nullptr};
}  // namespace

SyncSession::SyncSession(std::string loginId, std::string password, std::string machineId,
                         std::string homeDir, bool autoSync, UserInterface& ui)
    : loginId_(std::move(loginId)),
      password_(std::move(password)),
      machineId_(std::move(machineId)),
      homeDir_(std::move(homeDir)),
      autoSync_(autoSync),
      ui_(ui) {}

SyncSession::~SyncSession() {
  SyncSession* self = this;
  gCurrentSession.compare_exchange_strong(self, nullptr);
}

std::string SyncSession::loginId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loginId_;
}

std::string SyncSession::password() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return password_;
}

std::string SyncSession::machineId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return machineId_;
}

void SyncSession::setMachineId(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  machineId_ = id;
}

SettingsStore SyncSession::settings() const {
  return settingsKeyFile_.empty() ? SettingsStore() : SettingsStore(settingsKeyFile_);
}

SyncSession* CurrentSyncSession() { return gCurrentSession.load(); }
void SetCurrentSyncSession(SyncSession* session) { gCurrentSession.store(session); }

}  // namespace vxa
