/*
 * Resolves per-user folders from environment variables, each with a home-relative fallback. It
 * trims trailing separators so that joinPath never doubles them. It also checks whether the
 * runtime folder is private enough for the lock and the socket. The path helpers split only at the
 * last separator.
 */
#include "paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace vxa {
namespace {

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset.
  return (v && *v) ? std::string(v) : fallback;
}

std::string stripTrailingSeparators(std::string p) {
  while (p.size() > 1 && p.back() == kPathSeparator) p.pop_back();
  return p;
}

}  // namespace

std::string homeDir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return stripTrailingSeparators(h);
  // When HOME is unset or empty, the password database is used, and the root when even that gives
  // nothing.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string configHome() {
  return stripTrailingSeparators(envOr("XDG_CONFIG_HOME", homeDir() + "/.config"));
}

std::string dataHome() {
  return stripTrailingSeparators(envOr("XDG_DATA_HOME", homeDir() + "/.local/share"));
}

std::string stateHome() {
  return stripTrailingSeparators(envOr("XDG_STATE_HOME", homeDir() + "/.local/state"));
}

std::string cacheHome() {
  return stripTrailingSeparators(envOr("XDG_CACHE_HOME", homeDir() + "/.cache"));
}

std::string runtimeDir() {
  const char* r = std::getenv("XDG_RUNTIME_DIR");
  if (r && *r) return stripTrailingSeparators(r);
  std::string dir = joinPath(tempDir(), "nimbrel-" + std::to_string(getuid()));
  // Exactly 0700, whatever the umask took away.
  if (mkdir(dir.c_str(), 0700) == 0) chmod(dir.c_str(), 0700);
  return dir;
}

std::string runtimeDirProblem() {
  const char* r = std::getenv("XDG_RUNTIME_DIR");
  const bool fromEnvironment = r && *r;
  const std::string dir = runtimeDir();
  const std::string folder = "The runtime folder " + dir;
  const std::string remedy = fromEnvironment
                                 ? " Set XDG_RUNTIME_DIR to a folder of yours, or leave it unset."
                                 : " Remove it, or set XDG_RUNTIME_DIR to a private folder of yours.";
  struct stat st {};
  // A folder from the environment is followed through links. The fallback is examined with lstat,
  // so a link placed in the shared temporary folder shows up as a link.
  if ((fromEnvironment ? stat(dir.c_str(), &st) : lstat(dir.c_str(), &st)) != 0)
    return folder + " cannot be used: " + std::strerror(errno) + "." + remedy;
  if (S_ISLNK(st.st_mode))
    return folder + " is a symbolic link, which another user may have made." + remedy;
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder." + remedy;
  if (!fromEnvironment) {
    if (st.st_uid != getuid())
      return folder + " belongs to another user (uid " + std::to_string(st.st_uid) + ")." + remedy;
    if ((st.st_mode & 07777) != 0700) {
      char mode[8];
      // Prints the permission bits as four octal digits, for example 0755.
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return folder + " has mode " + mode + "; it must be 0700, private to its owner." + remedy;
    }
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return folder + " cannot be written to: " + std::strerror(errno) + "." + remedy;
  return {};
}

std::string tempDir() {
  return stripTrailingSeparators(envOr("TMPDIR", "/tmp"));
}

std::string documentsDir() {
  // user-dirs.dirs holds lines such as XDG_DOCUMENTS_DIR="$HOME/Documents".
  std::ifstream in(configHome() + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    // Only lines that begin exactly with the key count. A later matching line is reached only when
    // an earlier one gave no absolute path.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // For example, "$HOME/Docs" becomes homeDir() + "/Docs". A value that still does not start
    // with the separator is skipped.
    if (v.compare(0, 5, "$HOME") == 0) v = homeDir() + v.substr(5);
    if (!v.empty() && v.front() == kPathSeparator) return stripTrailingSeparators(v);
  }
  return homeDir() + "/Documents";
}

std::string programPath() {
  std::vector<char> buf(4096);
  // One byte is held back from the buffer. readlink adds no terminator, so the string is built
  // from the returned length. On failure the result is empty, and so is programDir().
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string programDir() { return parentPath(programPath()); }

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder + kPathSeparator + name;
}

std::string parentPath(const std::string& path) {
  auto pos = path.rfind(kPathSeparator);
  // For "/a/b" this gives "/a"; for "/a" it gives the empty string, not "/".
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string leafName(const std::string& path) {
  auto pos = path.rfind(kPathSeparator);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace vxa
