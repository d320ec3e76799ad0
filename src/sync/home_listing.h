#pragma once
// The names in every folder of the home folder, listed on a thread of its
// own while the server pass fetches the server's tree, so that a pass with
// nothing to do does not wait for the disk after the network. Each folder's
// names are kept packed (a kind letter, the name and a NUL each) and handed
// out once.
//
// A listing is as old as the moment it was taken: the pass uses it only
// while it has not changed the home folder itself, and what the user changed
// since is in the queue after the pass's settle.

#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/folder_names.h"

namespace vxa {

class HomeListing {
 public:
  // Starts listing home and every folder below it.
  explicit HomeListing(std::string home);
  // Stops a listing under way and waits for its thread.
  ~HomeListing() = default;
  HomeListing(const HomeListing&) = delete;
  HomeListing& operator=(const HomeListing&) = delete;

  // Waits until the listing is done, then moves folder's names into names.
  // False when folder was not listed whole (it came later, could not be
  // read, or it was taken before).
  bool take(const std::string& folder, std::vector<NamedEntry>& names);

 private:
  void run(std::stop_token stop);

  std::string home_;
  std::unordered_map<std::string, std::string> packed_;
  std::once_flag joined_;
  std::jthread thread_;
};

}  // namespace vxa
