/*
 * Moves items on Linux by trying a rename first and choosing a fallback from the result. A folder
 * moved onto a folder is merged through moveFolderContents, which calls movePath again for each
 * entry. An existing item stops the move unless Replace is asked. On EXDEV the item is copied with
 * copyTree to a staging name beside the target, renamed into place, and the source is then removed
 * with removeTree. copyTree and removeTree recurse using lstat, so links are copied or removed as
 * links and never followed.
 */
#include "tree_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "errno_text.h"
#include "paths.h"
#include "unique_fd.h"

namespace vxa {
namespace {

// Deleter that lets unique_ptr close the directory on every return path of listNames.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Names in a folder, "." and ".." left out. False when it cannot be listed.
bool listNames(const std::string& folder, std::vector<std::string>& names, std::string* err) {
  // Names are appended to the given vector, which is not cleared, in readdir order.
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return failWithErrno(err, "cannot list", folder);
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return true;
}

// O_EXCL means an existing file at to is never overwritten. The new file gets the source's
// permission bits (07777), subject to the umask.
bool copyFile(const std::string& from, const std::string& to, const struct stat& st,
              std::string* err) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return failWithErrno(err, "cannot open", from);
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (!out) return failWithErrno(err, "cannot create", to);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failWithErrno(err, "cannot read", from);
    }
    if (n == 0) break;
    // Inner loop for short writes: it goes on from done until all n bytes of this read are
    // written.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return failWithErrno(err, "cannot write", to);
      }
      done += w;
    }
  }
  // The data is synced before the copy counts as complete. The access and modification times are
  // then copied from the source.
  if (::fsync(out.get()) != 0) return failWithErrno(err, "cannot sync", to);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.get(), times);
  return true;
}

}  // namespace

bool copyTree(const std::string& from, const std::string& to, std::string* err) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return failWithErrno(err, "cannot read", from);
  if (S_ISLNK(st.st_mode)) {
    // One byte more than st_size is allocated. readlink does not add a terminator, so only n bytes
    // are used as the link text.
    std::vector<char> target(static_cast<size_t>(st.st_size) + 1);
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0) return failWithErrno(err, "cannot read link", from);
    if (::symlink(std::string(target.data(), static_cast<size_t>(n)).c_str(), to.c_str()) != 0)
      return failWithErrno(err, "cannot create link", to);
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    // S_IRWXU is added so the owner can create the entries even when the source folder is
    // read-only. The times are set after the children are copied, because adding entries changes a
    // folder's modification time.
    if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
      return failWithErrno(err, "cannot create folder", to);
    std::vector<std::string> names;
    if (!listNames(from, names, err)) return false;
    for (const std::string& name : names)
      if (!copyTree(joinPath(from, name), joinPath(to, name), err)) return false;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    return true;
  }
  if (S_ISREG(st.st_mode)) return copyFile(from, to, st, err);
  return failWithErrno(err, "cannot copy special file", from, ENOTSUP);
}

// A missing path counts as removed, which lets movePath clear a possible staging leftover without
// checking first.
bool removeTree(const std::string& path, std::string* err) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return failWithErrno(err, "cannot read", path);
  }
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    if (!listNames(path, names, err)) return false;
    bool ok = true;
    // ok is placed after the call so every entry is still tried after one has failed.
    for (const std::string& name : names) ok = removeTree(joinPath(path, name), err) && ok;
    if (!ok) return false;
    if (::rmdir(path.c_str()) != 0) return failWithErrno(err, "cannot remove", path);
    return true;
  }
  if (::unlink(path.c_str()) != 0) return failWithErrno(err, "cannot remove", path);
  return true;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE fails with EEXIST when to exists. Only EINVAL or ENOSYS, meaning the flag is
  // unsupported, lead to the fallback.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link cannot replace anything, so
  // link and unlink for files; a folder is checked first (a small window).
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    // link fails with EEXIST when to exists, so a file is never replaced on this path.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
  }
  struct stat target {};
  if (::lstat(to.c_str(), &target) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool movePath(const std::string& from, const std::string& to, std::string* err, MoveMode mode) {
  const bool moved = mode == MoveMode::Replace ? ::rename(from.c_str(), to.c_str()) == 0
                                               : renameNoReplace(from, to);
  if (moved) return true;
  // errno is saved because the lstat calls below overwrite it; EXDEV decides the copy path.
  const int renameError = errno;
  struct stat src {}, dst {};
  if (::lstat(from.c_str(), &src) != 0) return failWithErrno(err, "cannot move", from);
  const bool targetExists = ::lstat(to.c_str(), &dst) == 0;
  if (targetExists && S_ISDIR(src.st_mode) && S_ISDIR(dst.st_mode)) {
    // A folder onto an existing folder: merge, then drop the emptied source.
    if (!moveFolderContents(from, to, err)) return false;
    if (::rmdir(from.c_str()) != 0) return failWithErrno(err, "cannot remove", from);
    return true;
  }
  // Even with Replace an existing folder is not replaced: a file moved onto a folder fails with
  // EEXIST.
  if (targetExists && (mode == MoveMode::NoReplace || S_ISDIR(dst.st_mode)))
    return failWithErrno(err, "cannot move onto an existing item", to, EEXIST);
  if (renameError != EXDEV) return failWithErrno(err, "cannot move", from, renameError);

  // Another file system: copy beside the target, then move it in.
  const std::string staging = joinPath(parentPath(to), "~vxa-move-" + leafName(to));
  // A leftover from an earlier attempt is cleared first, since copyTree needs a target that does
  // not exist.
  removeTree(staging);
  if (!copyTree(from, staging, err)) {
    removeTree(staging);
    return false;
  }
  const bool placed = mode == MoveMode::Replace ? ::rename(staging.c_str(), to.c_str()) == 0
                                                : renameNoReplace(staging, to);
  if (!placed) {
    const int code = errno;
    removeTree(staging);
    return failWithErrno(err, "cannot move", to, code);
  }
  // The source is removed only after the copy is in place. A failed removal returns false while
  // the copy already sits at to.
  return removeTree(from, err);
}

bool moveFolderContents(const std::string& from, const std::string& to, std::string* err,
                        const TakenNameFunction& renameTaken) {
  struct stat st {};
  // stat follows links, so a link to a folder is accepted as the target folder.
  if (::stat(to.c_str(), &st) != 0) {
    if (::mkdir(to.c_str(), 0755) != 0) return failWithErrno(err, "cannot create folder", to);
  } else if (!S_ISDIR(st.st_mode)) {
    return failWithErrno(err, "not a folder", to, ENOTDIR);
  }
  std::vector<std::string> names;
  if (!listNames(from, names, err)) return false;
  bool ok = true;
  for (const std::string& name : names) {
    const std::string source = joinPath(from, name);
    // The target folder itself may lie inside the source folder: leave it.
    if (to == source || to.compare(0, source.size() + 1, source + kPathSeparator) == 0) continue;
    std::string target = joinPath(to, name);
    struct stat s {}, t {};
    const bool taken = ::lstat(target.c_str(), &t) == 0;
    if (taken && ::lstat(source.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && S_ISDIR(t.st_mode)) {
      // Two folders of one name merge, entry by entry, under the same rule.
      ok = moveFolderContents(source, target, err, renameTaken) && ::rmdir(source.c_str()) == 0 && ok;
      continue;
    }
    if (taken) {
      if (!renameTaken) {
        failWithErrno(err, "cannot move onto an existing item", target, EEXIST);
        ok = false;
        continue;
      }
      // The new name still goes through movePath, so it replaces nothing already there.
      target = renameTaken(target);
    }
    ok = movePath(source, target, err) && ok;
  }
  return ok;
}

}  // namespace vxa
