#include "settings/initial_settings_file.h"

#include <strings.h>

#include <cstdlib>
#include <fstream>

#include "platform/paths.h"

namespace vxa {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

InitialSettingsFile InitialSettingsFile::inInstallDir(const std::string& installDir) {
  return InitialSettingsFile(joinPath(installDir, "init.roo"));
}

bool InitialSettingsFile::find(const std::string& name, std::string& value) const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return false;
  // Whole lines of any length: a long value (a deep RootDir) is never cut.
  for (std::string line; std::getline(in, line);) {
    size_t pos = line.find_first_not_of('=');  // leading "=" are skipped
    if (pos == std::string::npos) continue;
    size_t eq = line.find('=', pos);
    if (eq == std::string::npos) continue;  // no "=": not a setting
    std::string key = line.substr(pos, eq - pos);
    // Runs of "=" separate like one, as a tokenizer splitting at "=" does.
    size_t vBegin = line.find_first_not_of('=', eq);
    std::string rest;
    if (vBegin != std::string::npos) {
      size_t vEnd = line.find('=', vBegin);
      rest = line.substr(vBegin, vEnd == std::string::npos ? std::string::npos : vEnd - vBegin);
    }
    if (::strcasecmp(key.c_str(), name.c_str()) != 0) continue;
    value = trim(rest);
    return true;
  }
  return false;
}

bool InitialSettingsFile::readText(const std::string& name, std::string& value) const {
  return find(name, value);
}

bool InitialSettingsFile::readFlag(const std::string& name, bool& flag) const {
  std::string v;
  if (!find(name, v)) return false;
  flag = std::atoi(v.c_str()) != 0;
  return true;
}

}  // namespace vxa
