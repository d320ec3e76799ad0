#include "paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace vxa {
namespace {

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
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

std::string runtimeDir() {
  const char* r = std::getenv("XDG_RUNTIME_DIR");
  if (r && *r) return stripTrailingSeparators(r);
  std::string dir = "/tmp/nimbrel-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  return dir;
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
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.compare(0, 5, "$HOME") == 0) v = homeDir() + v.substr(5);
    if (!v.empty() && v.front() == kPathSeparator) return stripTrailingSeparators(v);
  }
  return homeDir() + "/Documents";
}

std::string programPath() {
  std::vector<char> buf(4096);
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
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string leafName(const std::string& path) {
  auto pos = path.rfind(kPathSeparator);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace vxa
