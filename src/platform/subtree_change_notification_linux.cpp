#include "platform/subtree_change_notification.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace vxa {
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string childPath(const std::string& folder, const char* name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + name;
}

// The subfolders of folder (links are not folders here).
std::vector<std::string> subfolders(const std::string& folder) {
  std::vector<std::string> result;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return result;
  while (struct dirent* d = ::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    bool isFolder = d->d_type == DT_DIR;
    if (d->d_type == DT_UNKNOWN) {
      struct stat st;
      isFolder = ::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (isFolder) result.push_back(childPath(folder, d->d_name));
  }
  ::closedir(dir);
  return result;
}

bool isAtOrBeneath(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string parentOf(const std::string& path) {
  const auto cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string systemWatchLimit() {
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  std::string value;
  if (in >> value) return value;
  return "unknown";
}

}  // namespace

bool SubtreeChangeNotification::open(const std::string& root, std::string* err) {
  close();
  fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd_) {
    if (err) *err = std::string("cannot start change notification: ") + std::strerror(errno);
    return false;
  }
  root_ = root;
  if (!addWatch(root_)) {
    if (err) *err = limitReached_ ? warning_ : "cannot watch " + root_ + ": " + std::strerror(errno);
    close();
    return false;
  }
  watchTree(root_);
  return true;
}

void SubtreeChangeNotification::close() {
  fd_.reset();
  paths_.clear();
  watches_.clear();
  movesSeen_.clear();
  deleted_.clear();
  changes_ = ChangedFolders{};
  unwatched_ = false;
  limitReached_ = false;
  warning_.clear();
}

bool SubtreeChangeNotification::addWatch(const std::string& folder) {
  if (ownLimit_ != 0 && paths_.size() >= ownLimit_) {
    noteLimit();
    return false;
  }
  const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), kWatchMask);
  if (wd < 0) {
    if (errno == ENOSPC) noteLimit();
    // A folder that is gone already (or was replaced by something else)
    // needs no watch: its parent's records tell of it.
    else if (errno != ENOENT && errno != ENOTDIR) unwatched_ = true;
    return false;
  }
  // An inode that is watched already keeps its descriptor; it now stands
  // for this path.
  if (const auto old = paths_.find(wd); old != paths_.end()) {
    const auto w = watches_.find(old->second);
    if (w != watches_.end() && w->second == wd) watches_.erase(w);
  }
  paths_[wd] = folder;
  watches_[folder] = wd;
  return true;
}

void SubtreeChangeNotification::forget(int wd) {
  const auto it = paths_.find(wd);
  if (it == paths_.end()) return;
  const auto w = watches_.find(it->second);
  if (w != watches_.end() && w->second == wd) watches_.erase(w);
  paths_.erase(it);
  movesSeen_.erase(wd);
  deleted_.erase(wd);
}

void SubtreeChangeNotification::watchTree(const std::string& folder) {
  std::vector<std::string> pending = subfolders(folder);
  while (!pending.empty() && !limitReached_) {
    const std::string next = std::move(pending.back());
    pending.pop_back();
    if (!addWatch(next)) continue;
    for (auto& sub : subfolders(next)) pending.push_back(std::move(sub));
  }
}

std::vector<std::pair<std::string, int>> SubtreeChangeNotification::watchesAtOrBeneath(
    const std::string& folder) const {
  std::vector<std::pair<std::string, int>> found;
  if (const auto it = watches_.find(folder); it != watches_.end()) found.emplace_back(*it);
  const std::string prefix = folder + '/';
  for (auto it = watches_.lower_bound(prefix); it != watches_.end() && isAtOrBeneath(it->first, folder); ++it)
    found.emplace_back(*it);
  return found;
}

void SubtreeChangeNotification::unwatchTree(const std::string& folder) {
  for (const auto& [path, wd] : watchesAtOrBeneath(folder)) {
    ::inotify_rm_watch(fd_.get(), wd);  // its end record finds no path and is skipped
    forget(wd);
  }
}

void SubtreeChangeNotification::moveWatches(const std::string& from, const std::string& to) {
  const auto moved = watchesAtOrBeneath(from);
  for (const auto& [path, wd] : moved) watches_.erase(path);
  for (const auto& [path, wd] : moved) {
    const std::string now = to + path.substr(from.size());
    paths_[wd] = now;
    watches_[now] = wd;  // a folder replaced by this move ends with a record of its own
  }
}

void SubtreeChangeNotification::rewalk() {
  // Every folder is watched again (an inode already watched keeps its watch
  // descriptor and takes its current path); watches whose folder is no
  // longer in the tree are removed.
  std::map<int, std::string> old = paths_;
  paths_.clear();
  watches_.clear();
  movesSeen_.clear();
  deleted_.clear();
  unwatched_ = false;
  limitReached_ = false;
  warning_.clear();
  if (addWatch(root_)) watchTree(root_);
  for (const auto& [wd, path] : old)
    if (!paths_.count(wd)) ::inotify_rm_watch(fd_.get(), wd);
}

void SubtreeChangeNotification::noteLimit() {
  if (limitReached_) return;
  limitReached_ = true;
  warning_ = "Only the first " + std::to_string(paths_.size()) + " folder(s) below " + root_ +
             " can be watched for changes: the limit of inotify watches (fs.inotify.max_user_watches = " +
             systemWatchLimit() +
             ") is reached. Changes in the other folders are found when a watched folder changes next. "
             "Raise the limit, e.g. with: sudo sysctl fs.inotify.max_user_watches=524288";
}

ChangedFolders SubtreeChangeNotification::takeChanges() {
  ChangedFolders taken;
  std::swap(taken, changes_);
  if (unwatched_ || limitReached_ || !watches_.count(root_)) taken.full = true;
  return taken;
}

std::string SubtreeChangeNotification::watchedPath(int wd) const {
  const auto it = paths_.find(wd);
  return it == paths_.end() ? std::string() : it->second;
}

int SubtreeChangeNotification::watchOf(const std::string& folder) const {
  const auto it = watches_.find(folder);
  return it == watches_.end() ? -1 : it->second;
}

bool SubtreeChangeNotification::drain() {
  if (!fd_) return false;
  alignas(struct inotify_event) char buf[64 * 1024];
  bool any = false;
  // Removing watches queues records of their own; they are read in the next
  // round so that the descriptor is quiet afterwards.
  for (int round = 0; round < 4; ++round) {
    bool uncertain = false;
    bool removedWatches = false;
    // Folders moved away, by cookie, until their arrival is read.
    std::map<uint32_t, std::string> movedAway;
    std::vector<std::string> arrived;  // folders to watch
    std::vector<int> movedUnseen;      // watched folders that moved without a record in the tree
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;  // EAGAIN: nothing more recorded
      }
      if (n == 0) break;
      any = true;
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        if (ev->mask & IN_Q_OVERFLOW) {
          uncertain = true;  // records were lost
          continue;
        }
        const auto it = paths_.find(ev->wd);
        if (it == paths_.end()) continue;  // a watch removed on purpose
        const std::string folder = it->second;
        if (ev->mask & IN_IGNORED) {
          // The end of a watch: expected after its folder was deleted;
          // otherwise (unmounted, or gone unseen) the tree is uncertain.
          if (!deleted_.count(ev->wd)) uncertain = true;
          forget(ev->wd);
          continue;
        }
        if (ev->mask & IN_DELETE_SELF) {
          deleted_.insert(ev->wd);
          if (folder == root_)
            uncertain = true;
          else
            changes_.folders.insert(parentOf(folder));
          continue;
        }
        if (ev->mask & IN_MOVE_SELF) {
          // Fine when its parent's records told where it went; otherwise it
          // may have come in from outside, which is judged below.
          if (!movesSeen_.erase(ev->wd)) movedUnseen.push_back(ev->wd);
          continue;
        }
        changes_.folders.insert(folder);
        if (ev->len == 0 || !(ev->mask & IN_ISDIR)) continue;
        const std::string child = childPath(folder, ev->name);
        if (ev->mask & IN_MOVED_FROM) {
          movedAway[ev->cookie] = child;
          if (const int wd = watchOf(child); wd >= 0) movesSeen_.insert(wd);
        } else if (ev->mask & IN_MOVED_TO) {
          const auto from = movedAway.find(ev->cookie);
          if (from != movedAway.end()) {
            moveWatches(from->second, child);
            movedAway.erase(from);
          }
          // Watched again below: a moved tree keeps its descriptors, a tree
          // from outside gets new ones.
          arrived.push_back(child);
          changes_.subtrees.insert(child);
        } else if (ev->mask & IN_CREATE) {
          arrived.push_back(child);
          changes_.subtrees.insert(child);
        }
      }
    }
    // A folder that moved away without arriving inside left the tree.
    for (const auto& [cookie, folder] : movedAway) {
      unwatchTree(folder);
      removedWatches = true;
    }
    if (!uncertain) {
      for (const auto& folder : arrived)
        if (!limitReached_ && addWatch(folder)) watchTree(folder);
      // A folder that moved unseen is certain when it left the tree, or when
      // watching what arrived found its descriptor (a tree that went out and
      // came back under another name).
      for (const int wd : movedUnseen) {
        const auto it = paths_.find(wd);
        if (it == paths_.end()) continue;
        const bool found = std::any_of(arrived.begin(), arrived.end(),
                                       [&](const std::string& folder) { return isAtOrBeneath(it->second, folder); });
        if (!found) uncertain = true;
      }
    }
    if (uncertain) {
      rewalk();
      changes_.full = true;
      continue;
    }
    if (!removedWatches) break;
  }
  return any;
}

}  // namespace vxa
