#include "engine/sync_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "engine/periodic_timer_thread.h"
#include "settings/settings_store.h"
#include "settings/sync_period.h"
#include "journal/sync_journal.h"
#include "localfs/file_event_file.h"
#include "localfs/local_state.h"
#include "localfs/make_folder_path.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"
#include "platform/registry_key.h"
#include "platform/tree_move.h"
#include "siteapi/site_api_client.h"
#include "sync/activity_log.h"
#include "sync/baseline_snapshot.h"
#include "sync/ensure_logged_in.h"
#include "sync/local_name.h"
#include "sync/queue_sender.h"
#include "sync/removal_guard.h"
#include "sync/send_file_event.h"
#include "sync/server_pass.h"
#include "sync/sync_session.h"
#include "ui/home_folder.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

constexpr int kCallPasswordLength = 32;
constexpr auto kKeepAliveInterval = std::chrono::milliseconds(3000000);  // 50 minutes
// AutoSync: a change that could not be sent is tried again after this, then
// after twice as long each time, up to the longest delay.
constexpr std::chrono::seconds kFirstRetryDelay{15};
constexpr std::chrono::seconds kLongestRetryDelay{600};
// Rounds of sending per cycle: a change that waited for another one (its
// folder) goes in the next round once that one is on the server.
constexpr int kSendRounds = 3;
// Changes sent side by side, each with a client (and connection) of its own.
constexpr std::size_t kSendWorkers = 6;

bool folderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::unique_ptr<SiteApiClient> makeClient(const EngineSettings& s) {
  return std::make_unique<SiteApiClient>(s.serverUrl.c_str(), s.siteName.c_str(), s.encryption,
                                         kCallPasswordLength);
}

}  // namespace

SyncEngine::SyncEngine(const EngineSettings& settings, UserInterface& ui, EnginePlaces places)
    : settings_(settings),
      ui_(ui),
      places_(std::move(places)),
      requests_(places_.requests ? *places_.requests : engineRequests()),
      local_(std::make_unique<LocalState>()),
      journal_(std::make_unique<SyncJournal>()),
      log_(std::make_unique<ActivityLog>()) {
  SyncAccount account{settings.loginId, settings.password, settings.machineId, settings.homeDir,
                      settings.autoSync, places_.settingsKeyFile};
  session_ = std::make_unique<SyncSession>(std::move(account), ui, *local_, *journal_, *log_);
  session_->isOnLine = DefaultOnlineCheck(settings.serverUrl);
  log_->setUserInterface(&ui_);
  local_->queue().setSettingsKeyFile(places_.settingsKeyFile);
  FileEventSinkHooks hooks;
  hooks.log = [this](const std::string& message, bool showError) {
    log_->log(FormatStatus("%s", message.c_str()), showError ? 1 : 0);
  };
  hooks.queued = [this] { queued_.set(); };
  local_->sink().setHooks(std::move(hooks));
}

SyncEngine::~SyncEngine() {
  // Nothing may report or send through this engine once it is gone.
  local_->watcher().StopWatcher();
  local_->sink().setHooks({});
  timers_.clear();
  log_->setUserInterface(nullptr);
}

std::string SyncEngine::stateDir() const {
  return places_.stateDir.empty() ? joinPath(stateHome(), "nimbrel") : places_.stateDir;
}

bool SyncEngine::openJournal(bool homeWasMissing) {
  const std::string stateDir = this->stateDir();
  MakeFolderPath(stateDir);
  const std::string file = JournalFilePath(stateDir, settings_.loginId, settings_.serverUrl, settings_.homeDir);
  std::string err;
  if (!journal_->open(file, settings_.homeDir, err)) {
    session_->log(FormatStatus("Status*Opening the sync journal FAILED|SDKError*%s", StatusText(err).c_str()), 0);
    ui_.messageBox("Error", "The sync journal cannot be opened, so the engine cannot tell what is in step:\n" + err,
                   MessageIcon::Error, MessageButtons::Ok);
    return false;
  }
  // A home folder that is gone holds nothing that was deleted here:
  // everything it had comes down again.
  if (homeWasMissing) journal_->clear();
  return true;
}

void SyncEngine::takeOverOldHome(const std::string& oldHome) {
  // What is already in the new home stays; the old home's items join it,
  // and an item whose name is taken there keeps a conflict-copy name. The
  // new home has a journal of its own, so everything in it is compared with
  // the server at the first pass: same content is adopted, the rest is sent.
  std::string err;
  const bool moved = moveFolderContents(oldHome, settings_.homeDir, &err, [this](const std::string& taken) {
    const std::string copy = joinPath(parentPath(taken), ConflictCopyName(leafName(taken), std::time(nullptr)));
    session_->log(FormatStatus("Status*%s is in the new home folder already, the moved one is kept as %s",
                               StatusText(taken).c_str(), StatusText(leafName(copy)).c_str()),
                  0);
    return copy;
  });
  if (!moved)
    session_->log(FormatStatus("Status*Moving %s to %s FAILED|SDKError*%s", StatusText(oldHome).c_str(),
                               StatusText(settings_.homeDir).c_str(), StatusText(err).c_str()),
                  0);
}

bool SyncEngine::initialise() {
  SettingsStore settings = session_->settings();
  const std::string& home = settings_.homeDir;

  // 1. A missing home folder is created, and the first pass retrieves everything.
  const bool homeWasMissing = !folderExists(home);
  if (homeWasMissing) {
    customiseHomeFolder(home);
    settings.writeFlag("ForceRetrieve", true);
  }

  // The activity log (8) comes this early so that start-up is logged too.
  bool createLog = false;
  std::string logFile;
  if (settings.readFlag("CreateLogFile", createLog) && createLog && settings.readText("LogFile", logFile) &&
      !logFile.empty()) {
    MakeFolderPath(parentPath(logFile));
    log_->setPath(logFile);
  }
  // Settings lines that could not be read, said so far on standard error only.
  for (const std::string& problem : TakeSettingsProblems())
    session_->log(FormatStatus("Status*Settings file lines set aside|Detail*%s", StatusText(problem).c_str()), 0);

  // 2. The event queue, kept in the user's state folder; one that an
  // earlier build left under <install>/utils moves there once.
  std::string installDir;
  if (!settings.readText("InstallDir", installDir) || installDir.empty()) installDir = programDir();
  MakeFolderPath(stateDir());
  const std::string queueFile = QueueFilePath(stateDir());
  const std::string formerQueue = FormerQueueFilePath(installDir);
  std::string err;
  struct stat former {};
  if (::stat(formerQueue.c_str(), &former) == 0) {
    if (TakeOverFormerQueueFile(formerQueue, queueFile, err))
      session_->log(FormatStatus("Status*Moved the event queue from %s to %s", StatusText(formerQueue).c_str(),
                                 StatusText(queueFile).c_str()),
                    0);
    else
      session_->log(FormatStatus("Status*Moving the event queue from %s FAILED|SDKError*%s",
                                 StatusText(formerQueue).c_str(), StatusText(err).c_str()),
                    0);
  }
  FileEventQueue& queue = local_->queue();
  queue.setQueueFile(queueFile);
  queue.load();
  queue.writeChangeCount();

  // What was last in step with the server.
  if (!openJournal(homeWasMissing)) return false;

  // 3. After the user chose another home folder, the old one's contents move over.
  std::string oldHome;
  if (settings.readText("OldRootDir", oldHome) && !oldHome.empty()) {
    takeOverOldHome(oldHome);
    settings.remove("OldRootDir");
    setFileAttributes(home, kFileAttributeReadOnly | kFileAttributeSystem);
  }

  // 4. The change watcher starts from what the journal and the queue account
  // for; its first comparison queues whatever changed since.
  local_->watcher().AddRoot(BaselineSnapshot(*journal_, queue.events(), home));

  // 5.
  bool keepVersions = true;
  settings.readFlag("KeepVersions", keepVersions);
  session_->keepVersions = keepVersions;

  // 6, 7. The tray; its requests only set the engine's events.
  TrayRequests trayRequests;
  trayRequests.sync = [this] { requests_.sync.set(); };
  trayRequests.stop = [this] { requests_.stop.set(); };
  trayRequests.sessionEnd = [this] { requests_.sessionEnd.set(); };
  trayRequests.homeDir = home;
  ui_.startTray(trayRequests);
  ui_.setTrayState(TrayState::Startup);
  ui_.setToolTip("Initializing Sync Engine");

  // 9. The sync client.
  session_->syncClient = makeClient(settings_);
  EnsureLoggedIn(*session_->syncClient, *session_);

  // 10.
  goIdle();

  // 11. Keep-alive with AutoSync, periodic cycles without.
  if (settings_.autoSync) {
    keepAliveDue_ = std::chrono::steady_clock::now() + kKeepAliveInterval;
    queued_.set();  // what is queued already goes at once
  } else {
    period_ = places_.syncPeriod ? *places_.syncPeriod : SyncPeriodInForce(settings);
    startPeriodicTimer();
  }

  // 12. The send client.
  {
    std::lock_guard<std::recursive_mutex> lock(session_->sendMutex);
    session_->sendClient = makeClient(settings_);
    EnsureLoggedIn(*session_->sendClient, *session_);
  }
  return true;
}

int SyncEngine::runMainLoop() {
  if (!initialise()) {
    shutdown("The sync journal cannot be opened");
    return 1;
  }
  const std::vector<Event*> waitList{&tick_, &requests_.sync, &requests_.stop, &requests_.sessionEnd, &queued_};
  for (;;) {
    std::optional<std::chrono::steady_clock::time_point> due = keepAliveDue_;
    if (retryDue_ && (!due || *retryDue_ < *due)) due = retryDue_;
    std::optional<std::chrono::milliseconds> timeout;
    if (due) {
      const auto left = *due - std::chrono::steady_clock::now();
      timeout = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(left));
    }
    switch (waitAny(waitList, timeout)) {
      case -1: {
        const auto now = std::chrono::steady_clock::now();
        if (keepAliveDue_ && *keepAliveDue_ <= now) {
          keepSessionAlive();
          keepAliveDue_ = now + kKeepAliveInterval;
        }
        if (retryDue_ && *retryDue_ <= now) {
          retryDue_.reset();
          sendNow();
        }
        break;
      }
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
      case 4:
        // AutoSync: a change arrived; without AutoSync it waits for a cycle.
        if (settings_.autoSync && !retryDue_) sendNow();
        break;
    }
  }
}

void SyncEngine::sendNow() {
  // With AutoSync each round of sending is what a cycle is otherwise: an
  // error met again in a later round is shown again.
  session_->shownErrors.newCycle();
  ui_.setTrayState(TrayState::ClientSync);
  bool loggedIn;
  {
    std::lock_guard<std::recursive_mutex> lock(session_->sendMutex);
    loggedIn = EnsureLoggedIn(*session_->sendClient, *session_);
  }
  scheduleRetry(loggedIn && sendQueuedEvents());
  goIdle();
}

void SyncEngine::scheduleRetry(bool allSent) {
  if (allSent) {
    retryDelay_ = std::chrono::seconds(0);
    return;
  }
  retryDelay_ = retryDelay_.count() == 0 ? kFirstRetryDelay : std::min(retryDelay_ * 2, kLongestRetryDelay);
  retryDue_ = std::chrono::steady_clock::now() + retryDelay_;
}

void SyncEngine::syncCycle() {
  session_->shownErrors.newCycle();
  session_->log("Status*Synchronizing with server", 0);
  ui_.setTrayState(TrayState::ServerSync);
  ui_.setToolTip("Synchronizing with Server");

  SettingsStore settings = session_->settings();
  bool force = false;
  settings.readFlag("ForceRetrieve", force);
  // The request to retrieve everything stays until a pass has run through.
  if (ServerPass(*session_).applyServerChanges(force) && force) settings.remove("ForceRetrieve");

  session_->log("Status*Synchronizing with server complete", 0);
  session_->log("Status*Processing file events", 0);
  bool loggedIn;
  {
    std::lock_guard<std::recursive_mutex> lock(session_->sendMutex);
    loggedIn = EnsureLoggedIn(*session_->sendClient, *session_);
  }
  if (loggedIn) {
    ui_.setTrayState(TrayState::ClientSync);
    ui_.setToolTip("Synchronizing with Server");
    sendQueuedEvents();
    session_->log("Status*Processing file events complete", 0);
  } else {
    ui_.setTrayState(TrayState::Idle);
  }
  // The next periodic cycle comes also after a cycle that could not reach
  // the server: the queue waits for it.
  startPeriodicTimer();
}

// Sent events leave the queue file as appended removal lines; the file is
// made durable and "ChangeCount" written about once a second and at the end,
// however the rounds end.
bool SyncEngine::sendQueuedEvents() {
  const bool allSent = sendRounds();
  FileEventQueue& queue = local_->queue();
  queue.flush(true);
  queue.writeChangeCount();
  return allSent;
}

bool SyncEngine::sendRounds() {
  ConfirmQueuedRemovals(*session_);
  auto ignore = [this](const FileEvent& event) {
    std::string failure, caption;
    FileEventFailureText(event, failure);
    session_->settings().readText("Title", caption);
    const MessageResult answer =
        ui_.messageBox(caption,
                       "An error occured while sending file changes to server\n\n" + failure +
                           "\n\nWould you like to continue and ignore this change?",
                       MessageIcon::Exclamation, MessageButtons::YesNo);
    if (answer == MessageResult::Yes) return true;
    ui_.messageBox(caption, "File changes won't be sent until\nthe error is solved or the change is ignored",
                   MessageIcon::Information, MessageButtons::Ok);
    return false;
  };
  std::unique_ptr<QueueSender> sender;
  {
    std::lock_guard<std::recursive_mutex> lock(session_->sendMutex);
    session_->account.forget();  // one account answer per round of sends
    sender = std::make_unique<QueueSender>(*session_, *session_->sendClient,
                                           places_.sendWorkers.value_or(kSendWorkers), ignore);
  }
  return sender->sendRounds(kSendRounds);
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
  session_->log(FormatStatus("Status*Nimbrel Sync Engine shutting down|Reason*%s", reason.c_str()), 0);
  timers_.clear();
  ui_.stopTray();
}

}  // namespace vxa
