/*
 * Lists every folder under home on a thread of its own, started by the constructor, and keeps each
 * folder's names packed into one string keyed by the folder's path. The walk goes depth first from
 * a stack of pending folders and stops early when the jthread is asked to stop, which its
 * destructor does. take joins the thread once, so packed_ is read only after the thread has
 * stopped writing it; then it unpacks one folder and erases it.
 */
#include "sync/home_listing.h"

#include <utility>

#include "platform/paths.h"

namespace vxa {
namespace {

char kindLetter(NamedEntryKind kind) {
  switch (kind) {
    case NamedEntryKind::File:
      return 'f';
    case NamedEntryKind::Folder:
      return 'd';
    default:
      return 'o';
  }
}

NamedEntryKind kindOfLetter(char letter) {
  if (letter == 'f') return NamedEntryKind::File;
  if (letter == 'd') return NamedEntryKind::Folder;
  return NamedEntryKind::Other;
}

}  // namespace

// thread_ is declared after home_ and packed_, so both exist before run starts, and it is
// destroyed first, stopping the walk before packed_ goes.
HomeListing::HomeListing(std::string home)
    : home_(std::move(home)), thread_([this](std::stop_token stop) { run(stop); }) {}

void HomeListing::run(std::stop_token stop) {
  std::vector<std::string> pending{home_};
  std::vector<NamedEntry> names;
  while (!pending.empty() && !stop.stop_requested()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    names.clear();
    // A folder that cannot be read gets no entry, so take is false for it, and its subfolders are
    // never reached.
    if (!ListFolderNames(folder, names)) continue;  // the walk lists it again itself
    std::string packed;
    for (const NamedEntry& entry : names) {
      // Every folder is listed: the walk enters only those the server has too,
      // but the listing cannot know which they are.
      packed += kindLetter(entry.kind);
      packed += entry.name;
      packed += '\0';
      if (entry.kind == NamedEntryKind::Folder) pending.push_back(joinPath(folder, entry.name));
    }
    packed_.emplace(folder, std::move(packed));
  }
}

bool HomeListing::take(const std::string& folder, std::vector<NamedEntry>& names) {
  std::call_once(joined_, [this] {
    if (thread_.joinable()) thread_.join();
  });
  const auto it = packed_.find(folder);
  if (it == packed_.end()) return false;
  // Moved out and erased, so a second take of the same folder is false.
  const std::string packed = std::move(it->second);
  packed_.erase(it);
  names.clear();
  for (size_t at = 0; at < packed.size();) {
    const size_t end = packed.find('\0', at);
    // Example: "fa.txt\0dsub\0" gives end 6 and the name substr(1, 5) "a.txt" of kind 'f', then at
    // 7, end 11 and "sub" of kind 'd'.
    names.push_back(NamedEntry{packed.substr(at + 1, end - at - 1), kindOfLetter(packed[at])});
    at = end + 1;
  }
  return true;
}

}  // namespace vxa
