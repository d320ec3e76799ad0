/*
 * Holds the account texts behind a mutex so that the login step and the sending threads can read
 * and update them. The other members are references passed in at construction, and log() forwards
 * to the activity log.
 */
#include "sync/sync_session.h"

#include "siteapi/site_api_client.h"
#include "sync/activity_log.h"

namespace vxa {

SyncSession::SyncSession(SyncAccount account, UserInterface& ui, LocalState& local, SyncJournal& journal,
                         ActivityLog& log)
    : account_(std::move(account)), ui_(ui), local_(local), journal_(journal), log_(log) {}

SyncSession::~SyncSession() = default;

std::string SyncSession::loginId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return account_.loginId;
}

std::string SyncSession::password() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return account_.password;
}

std::string SyncSession::machineId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return account_.machineId;
}

void SyncSession::setMachineId(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  account_.machineId = id;
}

SettingsStore SyncSession::settings() const {
  // A new store is built on each call; an empty key file gives the default-constructed one.
  return account_.settingsKeyFile.empty() ? SettingsStore() : SettingsStore(account_.settingsKeyFile);
}

void SyncSession::log(std::string_view message, int showError) const { log_.log(message, showError); }

}  // namespace vxa
