#include "sync/send_order.h"

#include <algorithm>

#include "sync/path_rules.h"

namespace vxa {
namespace {

// True when e names f's item or something inside it.
bool dependsOn(const FileEvent& e, const FileEvent& f) {
  for (const std::string* mine : {&e.path, &e.secondPath}) {
    if (mine->empty()) continue;
    for (const std::string* theirs : {&f.path, &f.secondPath})
      if (!theirs->empty() && IsAtOrBeneath(*mine, *theirs)) return true;
  }
  return false;
}

}  // namespace

void SendOrder::holdUp(const FileEvent& event) {
  for (const std::string* path : {&event.path, &event.secondPath})
    if (!path->empty()) heldUp_.insert(*path);
}

bool SendOrder::related(const std::string& path) const {
  // A held-up path at or above path: path itself and each folder holding it.
  for (std::string at = path;;) {
    if (heldUp_.count(at)) return true;
    const size_t cut = at.rfind(kPathSeparator);
    if (cut == std::string::npos || cut == 0) break;
    at.resize(cut);
  }
  // A held-up path beneath it.
  const std::string below = path + kPathSeparator;
  const auto it = heldUp_.lower_bound(below);
  return it != heldUp_.end() && it->compare(0, below.size(), below) == 0;
}

bool SendOrder::mayGo(const FileEvent& event) {
  const bool waits =
      std::any_of(failed_.begin(), failed_.end(), [&](const FileEvent& f) { return dependsOn(event, f); });
  if (waits) {
    // Failed itself, or waiting for a failed one: what it names stays put.
    if (std::find(failed_.begin(), failed_.end(), event) == failed_.end()) holdUp(event);
    return false;
  }
  for (const std::string* path : {&event.path, &event.secondPath}) {
    if (!path->empty() && related(*path)) {
      holdUp(event);
      return false;
    }
  }
  return true;
}

void SendOrder::failed(const FileEvent& event) { failed_.push_back(event); }

}  // namespace vxa
