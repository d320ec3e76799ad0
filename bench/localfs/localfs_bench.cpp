// localfs_bench make-tree ROOT FOLDERS FILES   build a test tree once
// localfs_bench scan ROOT                      one ScanFolder of the tree (run under /usr/bin/time)
// localfs_bench rescan ROOT                    a first ScanFolder, then a second one with the first as
//                                              previous snapshot, as the watcher rescans (run under
//                                              /usr/bin/time; prints the second scan's own time)
// localfs_bench memory ROOT JOURNAL            heap bytes per tracked file: the watcher's FolderSnapshot,
//                                              the journal's LocalTree, and a SyncJournal opened on
//                                              JOURNAL (made once from the tree when missing)
// localfs_bench compare ROOT                   the watcher's comparison of the unchanged tree: the whole root
//                                              scanned again and merged into the stored snapshot, and every
//                                              folder named as changed (each listed again); best of 3 each
// localfs_bench latency ROOT REPEATS           file write -> event in the queue, with an empty tree as baseline
// localfs_bench journal ROOT JOURNAL           the journal's reads, as the sync pass makes them: open (load
//                                              into the LocalTree), every entry in order, each by path and by
//                                              FID, each top folder's subtree, a copy of the items; best of 3

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "journal/local_tree.h"
#include "journal/sync_journal.h"
#include "localfs/change_watcher.h"
#include "localfs/file_event_queue.h"
#include "localfs/folder_scanner.h"
#include "localfs/folder_snapshot.h"
#include "localfs/local_state.h"
#include "localfs/snapshot_comparison.h"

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

// One journal entry for every file and folder of the snapshot, as a first
// sync leaves them: FIDs in path order (folders, then files), the identities
// seen, version 1.
std::vector<vxa::JournalEntry> journalEntriesOf(const FolderSnapshot& snapshot) {
  std::vector<vxa::JournalEntry> entries;
  int32_t fid = 1;
  for (const auto& [path, inode] : snapshot.folders)
    entries.push_back(vxa::JournalEntry{path, fid++, true, vxa::FileIdentity{0, 0, inode, 0}, 0});
  std::vector<std::pair<std::string, vxa::FileIdentity>> files;
  for (const auto& [path, state] : snapshot.files) files.emplace_back(path, state.identity);
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [path, identity] : files) entries.push_back(vxa::JournalEntry{std::move(path), fid++, false, identity, 1});
  return entries;
}

void printPart(const char* name, size_t bytes, double files) {
  std::printf("%-38s %11zu bytes, %6.1f bytes per tracked file\n", name, bytes, static_cast<double>(bytes) / files);
}

int memory(const std::string& root, const std::string& journalFile) {
  const size_t before = heapInUse();
  auto* snapshot = new FolderSnapshot;
  vxa::ScanFolder(root + "/*", true, *snapshot);
  const size_t snapshotBytes = heapInUse() - before;
  const double files = static_cast<double>(snapshot->files.size());

  std::vector<vxa::JournalEntry> entries = journalEntriesOf(*snapshot);
  if (!std::filesystem::exists(journalFile)) {
    vxa::SyncJournal journal;
    std::string err;
    if (!journal.open(journalFile, root, err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    for (const auto& e : entries)
      if (!journal.put(e)) return 1;
  }

  size_t mark = heapInUse();
  auto* tree = new vxa::LocalTree;
  for (const auto& e : entries) tree->put(e);
  const size_t treeBytes = heapInUse() - mark;
  const size_t treeSize = tree->size();
  delete tree;
  entries.clear();
  entries.shrink_to_fit();

  mark = heapInUse();
  auto* journal = new vxa::SyncJournal;
  std::string err;
  if (!journal->open(journalFile, root, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  const size_t journalBytes = heapInUse() - mark;
  if (journal->size() != treeSize) {
    std::fprintf(stderr, "the journal %s holds %zu items, the tree %zu\n", journalFile.c_str(), journal->size(),
                 treeSize);
    return 1;
  }
  std::printf("tracked: %.0f files, %zu folders\n", files, snapshot->folders.size());
  // The snapshot's two parts: what freeing its folders gives back, and the rest.
  mark = heapInUse();
  snapshot->folders.clear();
  const size_t folderBytes = mark - heapInUse();
  printPart("FolderSnapshot (watcher)", snapshotBytes, files);
  printPart("  its files (SnapshotFiles)", snapshotBytes - folderBytes, files);
  printPart("  its folders (path -> inode)", folderBytes, files);
  printPart("LocalTree (journal's items)", treeBytes, files);
  printPart("rest of the open SyncJournal (SQLite)", journalBytes - treeBytes, files);
  printPart("all together", snapshotBytes + journalBytes, files);
  delete journal;
  delete snapshot;
  return 0;
}

// Best of three runs of read, in seconds.
template <class Read>
double bestOfThree(const Read& read) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    read();
    best = std::min(best, secondsSince(start));
  }
  return best;
}

int journalReads(const std::string& root, const std::string& journalFile) {
  if (!std::filesystem::exists(journalFile)) {
    std::fprintf(stderr, "no journal %s: run localfs_bench memory first\n", journalFile.c_str());
    return 1;
  }
  std::string err;
  bool ok = true;
  const double openSeconds = bestOfThree([&] {
    vxa::SyncJournal journal;
    ok = ok && journal.open(journalFile, root, err);
  });
  vxa::SyncJournal journal;
  if (!ok || !journal.open(journalFile, root, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  std::vector<vxa::JournalEntry> all;
  const double entriesSeconds = bestOfThree([&] { all = journal.entries(); });
  // Every read must find what entries() listed, or the figures mean nothing.
  size_t byPath = 0, byFid = 0;
  const double byPathSeconds = bestOfThree([&] {
    byPath = 0;
    for (const auto& e : all) byPath += journal.byPath(e.path) == e;
  });
  const double byFidSeconds = bestOfThree([&] {
    byFid = 0;
    for (const auto& e : all) byFid += journal.byFid(e.fid) == e;
  });
  std::vector<std::string> tops;
  for (const auto& e : all)
    if (e.folder && e.path.rfind('/') == root.size()) tops.push_back(e.path);
  size_t inSubtrees = 0;
  const double subtreeSeconds = bestOfThree([&] {
    inSubtrees = 0;
    for (const auto& top : tops) inSubtrees += journal.subtree(top).size();
  });
  size_t copied = 0;
  const double copySeconds = bestOfThree([&] { copied = journal.items().size(); });
  if (byPath != all.size() || byFid != all.size() || copied != all.size() || inSubtrees != all.size()) {
    std::fprintf(stderr, "the reads do not agree: %zu entries, %zu by path, %zu by FID, %zu in top folders, %zu copied\n",
                 all.size(), byPath, byFid, inSubtrees, copied);
    return 1;
  }
  std::printf("journal of %zu items, best of 3 in seconds:\n", all.size());
  std::printf("open (load) %.3f, entries() %.3f, byPath of each %.3f, byFid of each %.3f, subtree of the %zu top "
              "folders %.3f, items() copy %.3f\n",
              openSeconds, entriesSeconds, byPathSeconds, byFidSeconds, tops.size(), subtreeSeconds, copySeconds);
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

int compare(const std::string& root) {
  FolderSnapshot stored;
  vxa::ScanFolder(root + "/*", true, stored);
  const FolderSnapshot scanned = stored;
  vxa::ChangedFolders every;
  every.folders.insert(root);
  for (const auto& [path, inode] : stored.folders) every.folders.insert(path);
  size_t events = 0;
  const vxa::EventSinkFunction count = [&events](vxa::FileEvent) { ++events; };
  const double whole = bestOfThree([&] { vxa::CompareSnapshots({&stored}, count); });
  const double named =
      bestOfThree([&] { vxa::CompareSnapshotRescans({vxa::SnapshotRescan{&stored, &every, nullptr}}, count); });
  if (events != 0 || stored != scanned) {
    std::fprintf(stderr, "the unchanged tree gave %zu events or another snapshot\n", events);
    return 1;
  }
  std::printf("comparison of the unchanged tree: whole root %.3f s, every folder named %.3f s (%zu files)\n", whole,
              named, stored.files.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make-tree" && argc == 5) return makeTree(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  if (command == "scan" && argc == 3) return scan(argv[2]);
  if (command == "rescan" && argc == 3) return rescan(argv[2]);
  if (command == "compare" && argc == 3) return compare(argv[2]);
  if (command == "memory" && argc == 4) return memory(argv[2], argv[3]);
  if (command == "latency" && argc == 4) return latency(argv[2], std::atoi(argv[3]));
  if (command == "journal" && argc == 4) return journalReads(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: localfs_bench make-tree ROOT FOLDERS FILES | scan ROOT | rescan ROOT | compare ROOT | "
               "memory ROOT JOURNAL | "
               "latency ROOT REPEATS | journal ROOT JOURNAL\n");
  return 2;
}
