#pragma once
// A fresh folder below $TMPDIR for one test, removed with its contents.

#include <string>

namespace vxa::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes data to path (replacing it). False on failure.
bool writeFile(const std::string& path, const std::string& data);
// The whole file, or an empty text when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace vxa::test
