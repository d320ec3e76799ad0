#pragma once
// Change notification for a whole folder tree on inotify: one watch per
// folder, folders that appear are watched as they appear. fd() becomes
// readable whenever something changed below the root; drain() consumes what
// was recorded, keeps the watches in step and notes which folders changed,
// which takeChanges() hands over. Links are never followed.
//
// Each watch knows the path of its folder. A folder renamed or moved inside
// the tree (a pair of move records with one cookie) takes its watches and
// those beneath it along to the new path; a folder moved out of the tree
// loses its watches, one moved in gets new ones. Where the path of a watch
// is not certain (a folder that moved without its pair of records, a watch
// that ended without its folder being deleted) or records were lost (queue
// overflow), the tree is walked again and the next changes are "full".
//
// Watched changes: names (create, delete, move), content (modify, close
// after writing) and attributes (which include the last-write time).
//
// When the per-user watch limit is reached, the folders already watched stay
// watched, watchLimitReached() turns true and warning() explains how to raise
// the limit (sysctl fs.inotify.max_user_watches).

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/changed_folders.h"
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
  // What drain() found changed since the last call; the record starts empty
  // again. Full while some folder of the tree has no watch (the watch limit,
  // or a watch that could not be added), so that no change goes unseen.
  ChangedFolders takeChanges();
  // The folder a watch descriptor stands for (empty if none): lets tests
  // check that the paths follow renames and moves.
  std::string watchedPath(int wd) const;
  // The watch descriptor of folder (-1 if it has none).
  int watchOf(const std::string& folder) const;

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
  void forget(int wd);
  void unwatchTree(const std::string& folder);
  void moveWatches(const std::string& from, const std::string& to);
  std::vector<std::pair<std::string, int>> watchesAtOrBeneath(const std::string& folder) const;
  void rewalk();
  void noteLimit();

  UniqueFd fd_;
  std::string root_;
  std::map<int, std::string> paths_;    // watch descriptor -> folder path
  std::map<std::string, int> watches_;  // folder path -> watch descriptor
  // Watches whose folder's move was seen in its parent (its own move record
  // follows), and watches whose folder was deleted (its end follows).
  std::set<int> movesSeen_;
  std::set<int> deleted_;
  ChangedFolders changes_;
  // Some folder could not be watched for another reason than being gone.
  bool unwatched_ = false;
  std::size_t ownLimit_ = 0;
  bool limitReached_ = false;
  std::string warning_;
};

}  // namespace vxa
