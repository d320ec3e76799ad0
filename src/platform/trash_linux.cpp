/*
 * Puts an item into the home trash. The target name is reserved by creating its .trashinfo file
 * exclusively. The info, holding the escaped absolute original path and the local deletion time,
 * is then written and synced. Only after that is the item moved into Trash/files with movePath,
 * and any failure after the reservation unlinks the info file again.
 */
#include "trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "errno_text.h"
#include "paths.h"
#include "tree_move.h"
#include "unique_fd.h"

namespace vxa {
namespace {

// Creates each ancestor and then the path itself with mode 0700, ignoring mkdir results such as
// EEXIST. The search starts past index 0, so "/a/b" makes "/a" and then "/a/b"; a folder that
// could not be made shows up later when the open or move fails.
void makeFolder(const std::string& path) {
  size_t pos = 0;
  while ((pos = path.find(kPathSeparator, pos + 1)) != std::string::npos)
    ::mkdir(path.substr(0, pos).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
}

// The "Path" key: the absolute path with every byte outside the unreserved
// set and "/" written as %XX.
std::string escapePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken unsigned so every value maps into 0..255; a space (0x20) becomes "%20" from
  // its high and low nibble.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// The Path key must be absolute, so a relative path is joined to the current folder; if getcwd
// fails the path is returned as given.
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == kPathSeparator) return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return joinPath(cwd, path);
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  // write may take only part of the data, so the loop goes on from offset done and retries on
  // EINTR.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string homeTrashDir() { return joinPath(dataHome(), "Trash"); }

// Example: "a.txt", 3 has its dot at 1, giving "a" + ".3" + ".txt" = "a.3.txt"; "README", 2 gives
// "README.2"; ".profile", 2 gives ".profile.2".
std::string trashCandidateName(const std::string& name, int n) {
  if (n <= 1) return name;
  const size_t dot = name.rfind('.');
  // A leading dot (".profile") is part of the name, not an extension.
  if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

bool moveToTrash(const std::string& path, std::string* err, std::string* trashedAs) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return failWithErrno(err, "cannot trash", path);
  const std::string trash = homeTrashDir();
  const std::string filesDir = joinPath(trash, "files");
  const std::string infoDir = joinPath(trash, "info");
  makeFolder(filesDir);
  makeFolder(infoDir);

  const std::string original = absolutePath(path);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string info =
      "[Trash Info]\nPath=" + escapePath(original) + "\nDeletionDate=" + date + "\n";

  const std::string name = leafName(original);
  // Candidates are tried from 1 up to 99999; each one either reserves the name or is skipped.
  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = trashCandidateName(name, n);
    const std::string infoPath = joinPath(infoDir, candidate + ".trashinfo");
    // The info file is made first and exclusively: it reserves the name.
    UniqueFd fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return failWithErrno(err, "cannot write", infoPath);
    }
    const std::string target = joinPath(filesDir, candidate);
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
      // A stray item without its info file: keep it, take the next name.
      fd.reset();
      ::unlink(infoPath.c_str());
      continue;
    }
    // The info is on disk before the item appears in files, so a desktop can show it with its
    // original path.
    if (!writeAll(fd.get(), info) || ::fsync(fd.get()) != 0) {
      fd.reset();
      ::unlink(infoPath.c_str());
      return failWithErrno(err, "cannot write", infoPath);
    }
    fd.reset();
    // movePath uses NoReplace, so an item that appeared at target after the lstat makes the move
    // fail rather than be overwritten.
    if (!movePath(original, target, err)) {
      ::unlink(infoPath.c_str());
      return false;
    }
    if (trashedAs) *trashedAs = target;
    return true;
  }
  // Reached only when all 99999 candidate names are taken; EEXIST is given as the reason.
  return failWithErrno(err, "no free name in the trash for", path, EEXIST);
}

}  // namespace vxa
