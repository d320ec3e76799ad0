// localfs_bench make-tree ROOT FOLDERS FILES   build a test tree once
// localfs_bench scan ROOT                      one ScanFolder of the tree (run under /usr/bin/time)
// localfs_bench rescan ROOT                    a first ScanFolder, then a second one with the first as
//                                              previous snapshot, as the watcher rescans (run under
//                                              /usr/bin/time; prints the second scan's own time)
// localfs_bench memory ROOT                    heap bytes per tracked file in a FolderSnapshot
// localfs_bench latency ROOT REPEATS           file write -> event in the queue, with an empty tree as baseline

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "localfs/change_watcher.h"
#include "localfs/file_event_queue.h"
#include "localfs/folder_scanner.h"
#include "localfs/folder_snapshot.h"
#include "localfs/local_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using vxa::FolderSnapshot;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int makeTree(const std::string& root, long folders, long files) {
  const long tops = std::min(100L, folders);
  const long subsPerTop = folders / tops - 1;
  const long filesPerFolder = files / folders;
  long madeFolders = 0, madeFiles = 0;
  auto fill = [&](const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    ++madeFolders;
    for (long f = 0; f < filesPerFolder; ++f) {
      std::ofstream(folder / ("file" + std::to_string(f) + ".txt")) << "content of a test file\n";
      ++madeFiles;
    }
  };
  for (long t = 0; t < tops; ++t) {
    const std::filesystem::path top = std::filesystem::path(root) / ("top" + std::to_string(t));
    fill(top);
    for (long s = 0; s < subsPerTop; ++s) fill(top / ("sub" + std::to_string(s)));
  }
  std::printf("made %ld folders and %ld files below %s\n", madeFolders, madeFiles, root.c_str());
  return 0;
}

int scan(const std::string& root) {
  const auto start = Clock::now();
  FolderSnapshot snapshot;
  vxa::ScanFolder(root + "/*", true, snapshot);
  std::printf("ScanFolder: %zu files, %zu folders in %.3f s\n", snapshot.files.size(), snapshot.folders.size(),
              secondsSince(start));
  return 0;
}

int rescan(const std::string& root) {
  FolderSnapshot first;
  const auto start = Clock::now();
  vxa::ScanFolder(root + "/*", true, first);
  const double firstSeconds = secondsSince(start);
  const auto again = Clock::now();
  FolderSnapshot second;
  vxa::ScanFolder(root + "/*", true, second, nullptr, nullptr, &first);
  const double secondSeconds = secondsSince(again);
  if (second != first) {
    std::fprintf(stderr, "the rescan differs from the first scan\n");
    return 1;
  }
  std::printf("first ScanFolder %.3f s, rescan with the first as previous %.3f s (%zu files)\n", firstSeconds,
              secondSeconds, second.files.size());
  return 0;
}

size_t heapInUse() {
  malloc_trim(0);
  return mallinfo2().uordblks;
}

int memory(const std::string& root) {
  const size_t before = heapInUse();
  auto* snapshot = new FolderSnapshot;
  vxa::ScanFolder(root + "/*", true, *snapshot);
  const size_t afterSnapshot = heapInUse();
  const double files = static_cast<double>(snapshot->files.size());
  const double folders = static_cast<double>(snapshot->folders.size());
  const double snapshotBytes = static_cast<double>(afterSnapshot - before);
  std::printf("tracked: %.0f files, %.0f folders\n", files, folders);
  std::printf("FolderSnapshot: %.0f bytes, %.1f bytes per tracked file\n", snapshotBytes, snapshotBytes / files);
  delete snapshot;
  return 0;
}

// Writes REPEATS new files one after the other below root and measures for
// each the time until its event is in the queue.
std::vector<double> measureLatency(const std::string& root, int repeats) {
  // A fresh engine state per run: its own watcher, sink and queue (in memory).
  vxa::LocalState local;
  vxa::FileEventQueue& queue = local.queue();
  const auto start = Clock::now();
  local.watcher().AddRoot(root + "/*", true, true);
  std::printf("  AddRoot (scan and watches): %.3f s\n", secondsSince(start));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<double> latencies;
  for (int i = 0; i < repeats; ++i) {
    const std::string path = root + "/latency-" + std::to_string(::getpid()) + "-" + std::to_string(i) + ".txt";
    const size_t before = queue.count();
    const auto written = Clock::now();
    std::ofstream(path) << "new\n";
    while (queue.count() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    latencies.push_back(secondsSince(written) * 1000.0);
    std::filesystem::remove(path);
    // Let the removal's burst pass before the next write.
    while (queue.count() == before + 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    queue.clear();
  }
  local.watcher().StopWatcher();
  return latencies;
}

void printLatency(const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms over %zu writes\n", name, ms[ms.size() / 2], ms.front(),
              ms.back(), ms.size());
}

int latency(const std::string& root, int repeats) {
  char emptyTemplate[] = "/tmp/vxa-localfs-bench-empty-XXXXXX";
  const std::string empty = ::mkdtemp(emptyTemplate);
  std::printf("baseline (empty tree):\n");
  const auto baseline = measureLatency(empty, repeats);
  std::printf("tree %s:\n", root.c_str());
  const auto large = measureLatency(root, repeats);
  printLatency("baseline, empty tree", baseline);
  printLatency("large tree          ", large);
  std::filesystem::remove_all(empty);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make-tree" && argc == 5) return makeTree(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  if (command == "scan" && argc == 3) return scan(argv[2]);
  if (command == "rescan" && argc == 3) return rescan(argv[2]);
  if (command == "memory" && argc == 3) return memory(argv[2]);
  if (command == "latency" && argc == 4) return latency(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr,
               "usage: localfs_bench make-tree ROOT FOLDERS FILES | scan ROOT | rescan ROOT | memory ROOT | "
               "latency ROOT REPEATS\n");
  return 2;
}
