#pragma once
// The optional initial settings file "init.roo" in the install folder: lines
// of name "=" value that override some settings at start. The program only
// reads it, once per name, as an installer may leave it. Lines and values
// may be of any length and hold any bytes (UTF-8 paths are read as they
// stand); a value ends at the line end or at the next "=".

#include <string>

namespace vxa {

class InitialSettingsFile {
 public:
  explicit InitialSettingsFile(std::string path) : path_(std::move(path)) {}
  // installDir + "/init.roo"
  static InitialSettingsFile inInstallDir(const std::string& installDir);

  // True when the name was found; value replaced (trimmed of white space).
  bool readText(const std::string& name, std::string& value) const;
  // True when found; flag = (decimal value != 0).
  bool readFlag(const std::string& name, bool& flag) const;

 private:
  bool find(const std::string& name, std::string& value) const;
  std::string path_;
};

}  // namespace vxa
