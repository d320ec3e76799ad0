#include "engine/sync_engine.h"

#include <sys/stat.h>

#include "engine/engine_requests.h"
#include "engine/periodic_timer_thread.h"
#include "engine/settings/settings_store.h"
#include "localfs/change_watcher.h"
#include "localfs/file_event_file.h"
#include "localfs/file_event_queue.h"
#include "localfs/file_event_sink.h"
#include "localfs/make_folder_path.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"
#include "platform/tree_move.h"
#include "siteapi/site_api_client.h"
#include "sync/activity_log.h"
#include "sync/ensure_logged_in.h"
#include "sync/send_file_event.h"
#include "sync/server_pass.h"
#include "sync/sync_session.h"
#include "ui/home_folder.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

constexpr int kCallPasswordLength = 32;
constexpr auto kKeepAliveInterval = std::chrono::milliseconds(3000000);  // 50 minutes

bool folderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::unique_ptr<SiteApiClient> makeClient(const EngineSettings& s) {
  return std::make_unique<SiteApiClient>(s.serverUrl.c_str(), s.siteName.c_str(), s.encryption,
                                         kCallPasswordLength);
}

}  // namespace

SyncEngine::SyncEngine(const EngineSettings& settings, UserInterface& ui)
    : settings_(settings),
      ui_(ui),
      session_(std::make_unique<SyncSession>(settings.loginId, settings.password, settings.machineId,
                                             settings.homeDir, settings.autoSync, ui)) {
  session_->isOnLine = DefaultOnlineCheck(settings.serverUrl);
  // Published for the threads that report and send local changes.
  SetCurrentSyncSession(session_.get());
  ActivityLog::instance().setUserInterface(&ui_);
  FileEventSinkHooks hooks;
  hooks.log = [](const std::string& message, bool showError) {
    LogActivity(FormatStatus("%s", message.c_str()), showError ? 1 : 0);
  };
  hooks.sendNow = [](const FileEvent& event) {
    SyncSession* session = CurrentSyncSession();
    return session && SendFileEvent(event, *session);
  };
  hooks.autoSync = settings.autoSync;
  SetFileEventSinkHooks(std::move(hooks));
}

SyncEngine::~SyncEngine() {
  // Nothing may report or send through this engine once it is gone.
  changeWatcher().StopWatcher();
  SetFileEventSinkHooks({});
  SetCurrentSyncSession(nullptr);
  timers_.clear();
  ActivityLog::instance().setUserInterface(nullptr);
}

void SyncEngine::initialise() {
  SettingsStore settings;
  const std::string& home = settings_.homeDir;

  // 1. A missing home folder is created, and the first pass retrieves everything.
  if (!folderExists(home)) {
    customiseHomeFolder(home);
    settings.writeFlag("ForceRetrieve", true);
  }

  // 2. The event queue, kept in <install>/utils/fileEvents.roo.
  std::string installDir;
  if (!settings.readText("InstallDir", installDir) || installDir.empty()) installDir = programDir();
  MakeFolderPath(joinPath(installDir, "utils"));
  FileEventQueue& queue = fileEventQueue();
  queue.setQueueFile(QueueFilePath(installDir));
  queue.load();
  queue.writeChangeCount();

  // 3. After the user chose another home folder: what is already in the new
  // one goes up as new, and the old folder's contents move over.
  std::string oldHome;
  if (settings.readText("OldRootDir", oldHome) && !oldHome.empty()) {
    QueueFolderContents(home);
    moveFolderContents(oldHome, home);
    settings.remove("OldRootDir");
    setFileAttributes(home, kFileAttributeReadOnly | kFileAttributeSystem);
  }

  // 4. The change watcher takes the home folder as it is now as its baseline.
  changeWatcher().AddRoot(joinPath(home, "*"), true, true);

  // 5.
  bool keepVersions = true;
  settings.readFlag("KeepVersions", keepVersions);
  session_->keepVersions = keepVersions;

  // 6, 7. The tray; its requests only set the engine's events.
  TrayRequests requests;
  requests.sync = [] { engineRequests().sync.set(); };
  requests.stop = [] { engineRequests().stop.set(); };
  requests.sessionEnd = [] { engineRequests().sessionEnd.set(); };
  ui_.startTray(requests);
  ui_.setTrayState(TrayState::Startup);
  ui_.setToolTip("Initializing Sync Engine");

  // 8. The activity log.
  bool createLog = false;
  std::string logFile;
  if (settings.readFlag("CreateLogFile", createLog) && createLog &&
      settings.readText("LogFile", logFile) && !logFile.empty()) {
    MakeFolderPath(parentPath(logFile));
    ActivityLog::instance().setPath(logFile);
  }

  // 9. The sync client.
  session_->syncClient = makeClient(settings_);
  EnsureLoggedIn(*session_->syncClient, *session_);

  // 10.
  goIdle();

  // 11. Keep-alive with AutoSync, periodic cycles without.
  if (settings_.autoSync) {
    keepAliveDue_ = std::chrono::steady_clock::now() + kKeepAliveInterval;
  } else {
    uint32_t seconds = 0;
    const bool present = settings.readNumber("Synchronize", seconds);
    period_ = SyncPeriodFromSetting(present ? std::optional<uint32_t>(seconds) : std::nullopt);
    startPeriodicTimer();
  }

  // 12. The send client.
  {
    std::lock_guard<std::recursive_mutex> lock(session_->sendMutex);
    session_->sendClient = makeClient(settings_);
    EnsureLoggedIn(*session_->sendClient, *session_);
  }
}

int SyncEngine::runMainLoop() {
  initialise();
  EngineRequests& requests = engineRequests();
  const std::vector<Event*> waitList{&tick_, &requests.sync, &requests.stop, &requests.sessionEnd};
  for (;;) {
    std::optional<std::chrono::milliseconds> timeout;
    if (keepAliveDue_) {
      const auto left = *keepAliveDue_ - std::chrono::steady_clock::now();
      timeout = std::max(std::chrono::milliseconds(0),
                         std::chrono::duration_cast<std::chrono::milliseconds>(left));
    }
    switch (waitAny(waitList, timeout)) {
      case -1:
        keepSessionAlive();
        keepAliveDue_ = std::chrono::steady_clock::now() + kKeepAliveInterval;
        break;
      case 0:
      case 1:
        if (!settings_.autoSync) syncCycle();
        goIdle();
        break;
      case 2:
        shutdown("Engine stopped by user");
        return 0;
      case 3:
        shutdown("Windows shutting down");
        return 0;
    }
  }
}

void SyncEngine::syncCycle() {
  LogActivity("Status*Synchronizing with server", 0);
  ui_.setTrayState(TrayState::ServerSync);
  ui_.setToolTip("Synchronizing with Server");

  SettingsStore settings;
  bool force = false;
  settings.readFlag("ForceRetrieve", force);
  // The request to retrieve everything stays until a pass has run through.
  if (ServerPass(*session_).applyServerChanges(force) && force) settings.remove("ForceRetrieve");

  LogActivity("Status*Synchronizing with server complete", 0);
  LogActivity("Status*Processing file events", 0);
  {
    std::lock_guard<std::recursive_mutex> lock(session_->sendMutex);
    if (!EnsureLoggedIn(*session_->sendClient, *session_)) {
      ui_.setTrayState(TrayState::Idle);
      return;
    }
  }
  ui_.setTrayState(TrayState::ClientSync);
  ui_.setToolTip("Synchronizing with Server");
  sendQueuedEvents();
  LogActivity("Status*Processing file events complete", 0);
  startPeriodicTimer();
}

void SyncEngine::sendQueuedEvents() {
  FileEventQueue& queue = fileEventQueue();
  FileEvent event;
  while (queue.front(event)) {
    if (!SendFileEvent(event, *session_)) {
      std::string failure, caption;
      FileEventFailureText(event, failure);
      SettingsStore().readText("Title", caption);
      const MessageResult answer = ui_.messageBox(
          caption,
          "An error occured while sending file changes to server\n\n" + failure +
              "\n\nWould you like to continue and ignore this change?",
          MessageIcon::Exclamation, MessageButtons::YesNo);
      if (answer != MessageResult::Yes) {
        ui_.messageBox(caption,
                       "File changes won't be sent until\nthe error is solved or the change is ignored",
                       MessageIcon::Information, MessageButtons::Ok);
        queue.releaseFront();
        return;
      }
    }
    queue.popFront();
    queue.writeChangeCount();
    queue.save();
  }
}

void SyncEngine::startPeriodicTimer() {
  // Threads that already fired are done; the one pending due time moves.
  std::erase_if(timers_, [](const auto& t) { return t->finished(); });
  if (period_.count() == 0) return;
  timers_.push_back(std::make_unique<PeriodicTimerThread>(period_, tick_));
}

void SyncEngine::keepSessionAlive() {
  std::string error;
  {
    std::lock_guard<std::recursive_mutex> lock(session_->sendMutex);
    SiteApiClient& client = *session_->sendClient;
    client.keepSessionAlive();
    if (client.errorCode() == 0) return;
    error = client.errorText();
  }
  ui_.messageBox("Error", error, MessageIcon::Error, MessageButtons::Ok);
}

void SyncEngine::goIdle() {
  ui_.setTrayState(TrayState::Idle);
  ui_.setToolTip("Sync Engine Idle");
}

void SyncEngine::shutdown(const std::string& reason) {
  LogActivity(FormatStatus("Status*Nimbrel Sync Engine shutting down|Reason*%s", reason.c_str()), 0);
  timers_.clear();
  ui_.stopTray();
}

}  // namespace vxa
