#pragma once
// Shared helpers of every test folder: a temporary folder removed with its
// contents, whole-file reading and writing, and bounded waiting.

#include <chrono>
#include <functional>
#include <string>

namespace vxa::test {

// A fresh folder below the temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return file(name); }

 private:
  std::string path_;
};

// Writes content to path, replacing it and creating missing parent folders.
bool writeFile(const std::string& path, const std::string& content = "x");
// The whole file, or an empty text when it cannot be read.
std::string readFile(const std::string& path);
// Creates the folder with its missing parents.
void makeFolder(const std::string& path);
// Waits until condition holds, checking every 10 ms, at most limit.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace vxa::test
