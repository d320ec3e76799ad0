// sync_bench: one measured step of the sync engine benchmarks.
//
//   sync_bench generate TREE FILES TOTAL_BYTES
//       writes FILES files of TOTAL_BYTES/FILES bytes each, 100 to a folder.
//   sync_bench up SERVER LOGIN PASSWORD TREE
//       starts the engine on an empty account, copies TREE into its home
//       folder, waits until every item is queued, then times one sync cycle.
//   sync_bench down SERVER LOGIN PASSWORD EXPECTED_FILES
//       starts the engine with a missing home folder and times the first
//       sync cycle, which retrieves everything.
//   sync_bench populate SERVER LOGIN PASSWORD NODES FILES SUBFOLDERS
//       creates NODES server nodes through the site API: top folders, each
//       holding FILES one-byte files and SUBFOLDERS empty folders.
//   sync_bench idle SERVER LOGIN PASSWORD
//       starts the engine, runs the first cycle (which brings everything
//       down), then times a cycle with nothing to do and counts the HTTP
//       requests it made (every site API call and transfer is one request).
//
// HOME and the XDG folders must point at a fresh user (the script does that).
// Results are printed as "name value" lines.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "counting_proxy.h"
#include "engine/engine_requests.h"
#include "engine/engine_settings.h"
#include "settings/settings_store.h"
#include "engine/sync_engine.h"
#include "localfs/local_state.h"
#include "platform/paths.h"
#include "siteapi/site_api_client.h"
#include "ui/console_user_interface.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

size_t countLogged(const std::string& logFile, const std::string& status) {
  std::ifstream in(logFile);
  std::string line;
  size_t n = 0;
  const std::string needle = "<Status>" + status + "</Status>";
  while (std::getline(in, line)) n += line.find(needle) != std::string::npos;
  return n;
}

struct Engine {
  Engine(const std::string& server, const std::string& login, const std::string& password)
      : home(vxa::joinPath(vxa::homeDir(), "Nimbrel")),
        logFile(vxa::joinPath(vxa::homeDir(), "install/utils/NetSyncLog.wlg")) {
    vxa::SettingsStore s;
    s.writeText("InstallDir", vxa::joinPath(vxa::homeDir(), "install"));
    s.writeFlag("CreateLogFile", true);
    s.writeText("LogFile", logFile);
    s.writeNumber("Synchronize", 0);
    vxa::EngineSettings e;
    e.loginId = login;
    e.password = password;
    e.serverUrl = server;
    e.siteName = "nimbrel";
    e.homeDir = home;
    ui.setNonInteractiveAnswer(vxa::MessageResult::No);
    engine = std::make_unique<vxa::SyncEngine>(e, ui);
    thread = std::thread([this] { engine->runMainLoop(); });
    // A sync request made before the loop runs waits for it, so start-up
    // needs no further wait than this.
    while (!idle()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~Engine() {
    vxa::engineRequests().stop.set();
    thread.join();
  }
  bool idle() const { return ui.toolTip() == "Sync Engine Idle"; }
  // One sync cycle, timed from the request to its end.
  double cycle() {
    const size_t done = countLogged(logFile, "Processing file events complete");
    const auto start = Clock::now();
    vxa::engineRequests().sync.set();
    while (countLogged(logFile, "Processing file events complete") == done)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return seconds(Clock::now() - start);
  }

  size_t queued() { return engine->local().queue().count(); }

  std::string home, logFile;
  vxa::ConsoleUserInterface ui{stderr, nullptr};
  std::unique_ptr<vxa::SyncEngine> engine;
  std::thread thread;
};

size_t countFiles(const std::string& folder, bool withFolders = false) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    n += (e.is_regular_file() && e.path().filename() != ".directory") || (withFolders && e.is_directory());
  return n;
}

int generate(const std::string& tree, long files, long long total) {
  std::mt19937_64 random(42);
  const long long each = total / files;
  std::vector<char> data(static_cast<size_t>(each));
  for (long i = 0; i < files; ++i) {
    const std::string folder = tree + "/d" + std::to_string(i / 100);
    if (i % 100 == 0) fs::create_directories(folder);
    for (auto& c : data) c = static_cast<char>(random());
    std::ofstream(folder + "/f" + std::to_string(i) + ".bin", std::ios::binary).write(data.data(), each);
  }
  return 0;
}

int up(const std::string& server, const std::string& login, const std::string& password,
       const std::string& tree) {
  Engine engine(server, login, password);
  engine.cycle();  // the account is empty: nothing to do
  const auto start = Clock::now();
  fs::copy(tree, engine.home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const size_t items = countFiles(engine.home, true);
  // Every file and folder reaches the queue through the change watcher.
  while (engine.queued() < items) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double queued = seconds(Clock::now() - start);
  const double sync = engine.cycle();
  std::printf("up_copy_and_queue_seconds %.2f\nup_sync_seconds %.2f\nup_items %zu\n", queued, sync, items);
  return 0;
}

int down(const std::string& server, const std::string& login, const std::string& password, size_t expected) {
  Engine engine(server, login, password);
  const double sync = engine.cycle();
  const size_t got = countFiles(engine.home);
  std::printf("down_sync_seconds %.2f\ndown_files %zu\n", sync, got);
  return got == expected ? 0 : 1;
}

int populate(const std::string& server, const std::string& login, const std::string& password, long nodes,
             long filesPerFolder, long subfoldersPerFolder) {
  vxa::SiteApiClient client(server.c_str(), "nimbrel", false, 32);
  if (!client.loginUser(login, password, std::nullopt)) return 1;
  int32_t root = 0;
  for (const auto& n : client.getChildNodes(0).value_or(std::vector<vxa::NodeObject>{}))
    if (n.nodeType == 3 && n.fid > 0 && root == 0) root = n.fid;
  const std::string small = vxa::joinPath(vxa::tempDir(), "vxa-bench-small.txt");
  std::ofstream(small) << "x";
  const auto start = Clock::now();
  long made = 0;
  // Top folders, each holding some files and some subfolders.
  for (long f = 0; made < nodes; ++f) {
    const int32_t folder = client.createFolder("folder" + std::to_string(f), std::string(), root);
    if (folder <= 0) return 1;
    ++made;
    for (long i = 0; i < filesPerFolder && made < nodes; ++i, ++made)
      if (client.publishFile(small, "f" + std::to_string(i) + ".txt", std::string(), folder) <= 0) return 1;
    for (long i = 0; i < subfoldersPerFolder && made < nodes; ++i, ++made)
      if (client.createFolder("sub" + std::to_string(i), std::string(), folder) <= 0) return 1;
  }
  std::printf("populate_nodes %ld\npopulate_seconds %.1f\n", made, seconds(Clock::now() - start));
  return 0;
}

int idle(const std::string& server, const std::string& login, const std::string& password) {
  vxa::bench::CountingProxy proxy(server);
  Engine engine(proxy.address(), login, password);
  const double first = engine.cycle();
  const long before = proxy.requests();
  const double nothing = engine.cycle();
  std::printf("idle_first_cycle_seconds %.2f\nidle_files %zu\nidle_cycle_seconds %.3f\nidle_cycle_requests %ld\n",
              first, countFiles(engine.home), nothing, proxy.requests() - before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "generate") return generate(a[1], std::stol(a[2]), std::stoll(a[3]));
  if (a.size() == 5 && a[0] == "up") return up(a[1], a[2], a[3], a[4]);
  if (a.size() == 5 && a[0] == "down") return down(a[1], a[2], a[3], std::stoul(a[4]));
  if (a.size() == 7 && a[0] == "populate")
    return populate(a[1], a[2], a[3], std::stol(a[4]), std::stol(a[5]), std::stol(a[6]));
  if (a.size() == 4 && a[0] == "idle") return idle(a[1], a[2], a[3]);
  std::fprintf(stderr, "usage: see the comment at the top of sync_bench.cpp\n");
  return 2;
}
