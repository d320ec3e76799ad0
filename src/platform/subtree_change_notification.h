#pragma once
// Change notification for a whole folder tree on inotify: one watch per
// folder, folders that appear are watched as they appear, and the tree is
// walked again after a folder was moved or the kernel's queue overflowed (so
// no folder is left without a watch and none is watched twice). fd() becomes
// readable whenever something changed below the root; drain() consumes what
// was recorded and keeps the watches in step. Links are never followed.
//
// Watched changes: names (create, delete, move), content (modify, close
// after writing) and attributes (which include the last-write time).
//
// When the per-user watch limit is reached, the folders already watched stay
// watched, watchLimitReached() turns true and warning() explains how to raise
// the limit (sysctl fs.inotify.max_user_watches).

#include <cstddef>
#include <map>
#include <string>

#include "platform/unique_fd.h"

namespace vxa {

class SubtreeChangeNotification {
 public:
  SubtreeChangeNotification() = default;
  SubtreeChangeNotification(const SubtreeChangeNotification&) = delete;
  SubtreeChangeNotification& operator=(const SubtreeChangeNotification&) = delete;

  // Watches root and every folder below it. False (and err) when inotify
  // cannot be set up or the root itself cannot be watched.
  bool open(const std::string& root, std::string* err = nullptr);
  void close();
  bool isOpen() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  // Reads every pending record without blocking, watches new folders and
  // re-walks the tree when needed. True when any record was read.
  bool drain();

  std::size_t watchCount() const { return paths_.size(); }
  bool watchLimitReached() const { return limitReached_; }
  const std::string& warning() const { return warning_; }

  // Refuses watches beyond limit as if the system limit were reached
  // (0: no limit of our own). Lets tests show the limit without changing the
  // machine's settings.
  void setWatchLimit(std::size_t limit) { ownLimit_ = limit; }

 private:
  void watchTree(const std::string& folder);
  bool addWatch(const std::string& folder);
  void rewalk();
  void noteLimit();

  UniqueFd fd_;
  std::string root_;
  std::map<int, std::string> paths_;  // watch descriptor -> folder path
  std::size_t ownLimit_ = 0;
  bool limitReached_ = false;
  std::string warning_;
};

}  // namespace vxa
