#include "engine/startup.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "engine/engine_requests.h"
#include "settings/initial_settings_file.h"
#include "settings/password_codec.h"
#include "platform/control_socket.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"

namespace vxa {
namespace {

constexpr const char* kInternalErrorCaption = "Nimbrel Sync Engine Internal Error";

// Sends the command line's requests to a running engine.
bool forwardRequests(const CommandLineOptions& o, const std::string& socket) {
  bool ok = true;
  if (o.syncRequested) ok = sendControlRequest("sync", socket) && ok;
  if (o.stopRequested) ok = sendControlRequest("stop", socket) && ok;
  return ok;
}

// "sync", "stop" or "sync and stop": what the command line asks of an engine.
std::string requestsOf(const CommandLineOptions& o) {
  if (o.syncRequested && o.stopRequested) return "sync and stop";
  return o.syncRequested ? "sync" : "stop";
}

std::string readTextOr(const SettingsStore& s, const char* name, std::string fallback = {}) {
  s.readText(name, fallback);
  return fallback;
}

}  // namespace

StartupPaths StartupPaths::fromEnvironment() {
  return {InstanceLock::defaultPath(), defaultControlSocketPath(), programDir(), vxa::documentsDir(),
          runtimeDirProblem()};
}

Startup::Startup(StartupHooks hooks, StartupPaths paths) : hooks_(std::move(hooks)), paths_(std::move(paths)) {}

EngineSettings Startup::loadSettings(SettingsStore& store, const std::string& installDir,
                                     const DefaultsEnvironment& defaults) {
  loadDefaultsAtStartup(store, defaults);

  EngineSettings s;
  store.readText("LoginID", s.loginId);
  std::string stored;
  if (store.readText("Password", stored)) s.password = decodePassword(stored);
  store.readText("URL", s.serverUrl);
  store.readText("SiteName", s.siteName);
  store.readFlag("Encryption", s.encryption);
  store.readText("MachineID", s.machineId);
  store.readFlag("AutoSync", s.autoSync);
  store.readText("RootDir", s.homeDir);
  const std::string install = readTextOr(store, "InstallDir", installDir);

  // The installer's initial settings override the registry, in this order.
  const InitialSettingsFile init = InitialSettingsFile::inInstallDir(install);
  init.readText("LoginID", s.loginId);
  init.readText("Password", s.password);
  init.readText("URL", s.serverUrl);
  init.readText("SiteName", s.siteName);
  init.readText("RootDir", s.homeDir);
  init.readFlag("Encryption", s.encryption);
  init.readText("MachineID", s.machineId);
  init.readFlag("AutoSync", s.autoSync);
  return s;
}

std::string Startup::loadCaFile(const SettingsStore& store, const std::string& installDir) {
  std::string caFile = readTextOr(store, "CAFile");
  InitialSettingsFile::inInstallDir(readTextOr(store, "InstallDir", installDir)).readText("CAFile", caFile);
  return caFile;
}

int Startup::refuseToStart(const CommandLineOptions& options, const std::string& why) {
  std::fprintf(stderr, "vxa: %s\n", why.c_str());
  if (std::unique_ptr<UserInterface> ui = hooks_.makeUserInterface ? hooks_.makeUserInterface(options) : nullptr) {
    ui->run([&] {
      ui->messageBox("Nimbrel Sync Engine", why, MessageIcon::Error, MessageButtons::Ok);
      return kCannotStart;
    });
  }
  return kCannotStart;
}

int Startup::run(const std::vector<std::string>& args) {
  const CommandLineOptions options = parseCommandLine(args);

  // The lock and the control socket live in the runtime folder. One that
  // another user made, or that cannot be written, could let that user hold
  // the lock (no engine would ever start) or answer in the engine's place.
  if (!paths_.runtimeProblem.empty()) return refuseToStart(options, paths_.runtimeProblem);

  // Requests go to a running engine before the single-instance test. When one
  // confirmed them, an engine exists and this process has nothing more to do.
  const bool forwarding = options.syncRequested || options.stopRequested;
  if (forwarding && forwardRequests(options, paths_.controlSocket)) {
    std::printf("vxa: the running engine took the %s request\n", requestsOf(options).c_str());
    return 0;
  }

  // The test and the taking of the lock are one atomic step, so two
  // instances started at the same instant never both become the engine.
  std::string lockError;
  std::optional<InstanceLock> lock = InstanceLock::tryAcquireEngine(paths_.instanceLock, &lockError);
  if (!lock && !lockError.empty()) return refuseToStart(options, lockError);
  if (!lock) {
    // Another engine (or stopvxa) holds the lock. An engine that is still
    // starting has not opened its control socket yet: keep trying briefly.
    if (forwarding) {
      bool taken = false;
      for (int i = 0; i < 30 && !taken && InstanceLock::isHeld(paths_.instanceLock); ++i) {
        taken = forwardRequests(options, paths_.controlSocket);
        if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (taken)
        std::printf("vxa: the running engine took the %s request\n", requestsOf(options).c_str());
      else
        std::printf("vxa: no engine took the %s request (stopvxa or an engine that does not answer holds the lock)\n",
                    requestsOf(options).c_str());
    }
    return 0;
  }
  releaseLock_ = [&lock] { lock.reset(); };

  // This process is the engine: its own requests are pending in its events,
  // and other vxa processes reach it through the control socket.
  if (options.syncRequested) engineRequests().sync.set();
  if (options.stopRequested) engineRequests().stop.set();
  if (forwarding) {
    // Said at once: this process goes on running for as long as the engine.
    std::printf("vxa: no engine was running; this one starts and takes the %s request\n", requestsOf(options).c_str());
    std::fflush(stdout);
  }
  ControlServer control;
  std::string err;
  if (!control.start(paths_.controlSocket,
                     [](const std::string& request) {
                       if (request == "sync") engineRequests().sync.set();
                       if (request == "stop") engineRequests().stop.set();
                     },
                     &err)) {
    std::fprintf(stderr, "vxa: %s; requests from other vxa processes will not arrive\n", err.c_str());
  }

  std::unique_ptr<UserInterface> ui = hooks_.makeUserInterface(options);
  if (!ui) return 1;
  const int code = ui->run([&]() -> int {
    // The catch-all: anything that escapes start-up or the running engine
    // is shown to the user, and the process ends.
    try {
      return runAsEngine(options, *ui);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vxa: %s: %s\n", kInternalErrorCaption, e.what());
      ui->messageBox(kInternalErrorCaption, *e.what() ? e.what() : "Unknown error", MessageIcon::Error,
                     MessageButtons::Ok);
    } catch (...) {
      std::fprintf(stderr, "vxa: %s: Unknown error\n", kInternalErrorCaption);
      ui->messageBox(kInternalErrorCaption, "Unknown error", MessageIcon::Error, MessageButtons::Ok);
    }
    return 3;
  });
  control.stop();
  releaseLock_ = nullptr;
  return code;
}

int Startup::runAsEngine(const CommandLineOptions& options, UserInterface& ui) {
  SettingsStore store;
  const DefaultsEnvironment defaults{paths_.installDir, paths_.documentsDir, hooks_.customiseHomeFolder};
  EngineSettings settings = loadSettings(store, paths_.installDir, defaults);
  if (hooks_.trustCaFile) hooks_.trustCaFile(loadCaFile(store, paths_.installDir));

  if (hooks_.updateCheck && hooks_.updateCheck(settings, ui, releaseLock_)) return 0;

  bool remember = false;
  if (options.showLogin || settings.loginId.empty() || settings.password.empty()) {
    LogonRequest request{settings.loginId, readTextOr(store, "Title"), readTextOr(store, "Logo")};
    std::optional<LogonResult> result = ui.askLogon(request);
    if (!result) return 0;  // cancelled: nothing is written
    settings.loginId = result->loginId;
    settings.password = result->password;
    remember = result->rememberPassword;
  }

  store.writeText("LoginID", settings.loginId, true);
  if (remember) {
    if (std::optional<std::string> encoded = encodePassword(settings.password)) {
      store.writeText("Password", *encoded, true);
    } else {
      ui.messageBox(readTextOr(store, "Title", "Nimbrel Sync Engine"),
                    "The password holds characters that the stored password format cannot hold "
                    "(codes 128 and above). It is used for this run but not remembered.",
                    MessageIcon::Exclamation, MessageButtons::Ok);
    }
  }

  if (settings.homeDir.empty()) {
    // Without a home folder the engine would watch and mirror nothing sensible.
    const char* text =
        "No home directory is configured. Set \"RootDir\" in the settings, or give RootDir in "
        "the file init.roo beside the program.";
    std::fprintf(stderr, "vxa: %s\n", text);
    ui.messageBox(readTextOr(store, "Title", "Nimbrel Sync Engine"), text, MessageIcon::Error,
                  MessageButtons::Ok);
    return 1;
  }

  if (!hooks_.runEngine) {
    std::fprintf(stderr,
                 "vxa: start-up finished for %s (home folder %s), but the sync engine is not built "
                 "into this program yet: nothing is synchronized.\n",
                 settings.loginId.c_str(), settings.homeDir.c_str());
    return 2;
  }
  return hooks_.runEngine(settings, ui);
}

}  // namespace vxa
