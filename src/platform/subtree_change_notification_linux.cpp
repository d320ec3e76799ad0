#include "platform/subtree_change_notification.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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
    return false;
  }
  paths_[wd] = folder;
  return true;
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

void SubtreeChangeNotification::rewalk() {
  // Every folder is watched again (an inode already watched keeps its watch
  // descriptor); watches whose folder is no longer in the tree are removed.
  std::map<int, std::string> old;
  old.swap(paths_);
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

bool SubtreeChangeNotification::drain() {
  if (!fd_) return false;
  alignas(struct inotify_event) char buf[64 * 1024];
  bool any = false;
  // A re-walk removes watches, which queues records of its own; they are
  // read in the next round so that the descriptor is quiet afterwards.
  for (int round = 0; round < 4; ++round) {
    bool needRewalk = false;
    std::vector<std::string> created;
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
          needRewalk = true;  // folders may have appeared unseen
          continue;
        }
        if (ev->mask & IN_IGNORED) {
          paths_.erase(ev->wd);
          continue;
        }
        if (!(ev->mask & IN_ISDIR) || ev->len == 0) continue;
        if (ev->mask & (IN_MOVED_FROM | IN_MOVED_TO)) {
          needRewalk = true;  // watched paths changed, or a tree came in or left
        } else if (ev->mask & IN_CREATE) {
          auto it = paths_.find(ev->wd);
          if (it != paths_.end()) created.push_back(childPath(it->second, ev->name));
        }
      }
    }
    if (!needRewalk) {
      for (const auto& folder : created)
        if (!limitReached_ && addWatch(folder)) watchTree(folder);
      break;
    }
    rewalk();
  }
  return any;
}

}  // namespace vxa
