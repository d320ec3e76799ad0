// vxa: the Nimbrel Sync Engine. Wires the parts built into this program into
// start-up and runs it.

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "engine/command_line_options.h"
#include "engine/signal_watcher.h"
#include "engine/startup.h"
#include "platform/paths.h"

#include "engine/sync_engine.h"
#include "siteapi/tls_context.h"
#include "ui/console_user_interface.h"
#include "ui/home_folder.h"
#include "update/update_checker.h"
#include "version/file_version_info.h"
#if defined(VXA_HAVE_QT)
#include "ui/qt/qt_user_interface.h"
#endif

namespace {

int gArgc = 0;
char** gArgv = nullptr;
vxa::SignalWatcher* gSignals = nullptr;

std::unique_ptr<vxa::UserInterface> makeUserInterface(const vxa::CommandLineOptions& o) {
  const std::string& choice = o.ui;
  if (!choice.empty() && choice != "qt" && choice != "console") {
    std::fprintf(stderr, "vxa: unknown user interface \"%s\" (use -ui qt or -ui console)\n", choice.c_str());
    return nullptr;
  }
#if defined(VXA_HAVE_QT)
  if (choice == "qt" || (choice.empty() && vxa::qtDisplayAvailable())) {
    // At the end of the session a modal dialog must not hold the engine.
    if (gSignals) gSignals->setOnSessionEnd(vxa::quitQtEventLoop);
    return vxa::makeQtUserInterface(gArgc, gArgv);
  }
#else
  if (choice == "qt") {
    std::fprintf(stderr, "vxa: this program was built without the Qt desktop interface\n");
    return nullptr;
  }
#endif
  return std::make_unique<vxa::ConsoleUserInterface>();
}

int printVersion() {
  vxa::FileVersionInfo info;
  if (info.read(vxa::programPath())) {
    std::printf("Nimbrel Sync Engine %s\n", info.text("FileVersion").c_str());
    return 0;
  }
  std::printf("Nimbrel Sync Engine (no version record)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena for every thread. The change watcher's scans, the home
  // folder's listing and the transfer workers build large structures on
  // threads of their own and free them; in arenas of their own that memory
  // stays with the process beside the main arena's. Small blocks still come
  // from each thread's own cache without a lock.
  mallopt(M_ARENA_MAX, 1);
  gArgc = argc;
  gArgv = argv;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const vxa::CommandLineOptions options = vxa::parseCommandLine(args);
  if (options.showHelp) {
    std::fputs(vxa::commandLineUsage(), stdout);
    return 0;
  }
  if (!options.unknownFlag.empty()) {
    std::fprintf(stderr, "vxa: unknown option %s\n\n%s", options.unknownFlag.c_str(), vxa::commandLineUsage());
    return 2;
  }
  if (options.showVersion) return printVersion();

  vxa::SignalWatcher signalWatcher;
  gSignals = &signalWatcher;
  vxa::StartupHooks hooks;
  hooks.makeUserInterface = makeUserInterface;
  hooks.customiseHomeFolder = [](const std::string& home) { vxa::customiseHomeFolder(home); };
  hooks.trustCaFile = [](const std::string& caFile) { vxa::TlsContext::setDefaultCaFile(caFile); };
  hooks.updateCheck = [](const vxa::EngineSettings& s, vxa::UserInterface& ui,
                         const std::function<void()>& releaseLock) {
    vxa::UpdateCheckContext c;
    c.serverUrl = s.serverUrl;
    c.siteName = s.siteName;
    c.encryption = s.encryption;
    c.installDir = vxa::programDir();
    c.programPath = vxa::programPath();
    c.ui = &ui;
    c.releaseInstanceLock = releaseLock;
    return vxa::runUpdateCheck(c) == vxa::UpdateResult::EndProcess;
  };
  hooks.runEngine = [](const vxa::EngineSettings& s, vxa::UserInterface& ui) {
    vxa::SyncEngine engine(s, ui);
    return engine.runMainLoop();
  };

  try {
    vxa::Startup startup(std::move(hooks), vxa::StartupPaths::fromEnvironment());
    return startup.run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vxa: Nimbrel Sync Engine Internal Error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vxa: Nimbrel Sync Engine Internal Error: Unknown error\n");
  }
  return 3;
}
