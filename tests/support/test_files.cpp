/*
 * Implements the shared test helpers. TempDir creates a unique folder with mkdtemp. On destruction
 * it restores owner permissions throughout and removes the whole tree. The file helpers swallow
 * filesystem errors, and waitFor polls a condition until a deadline.
 */
#include "support/test_files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace vxa::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vxa-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place. On failure path_ stays empty, which the destructor
  // treats as nothing to remove.
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Undo read-only marks a test left, so that everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Adding owner rwx lets remove_all enter and delete folders and files a test made read-only.
    // Errors go to ec and are ignored.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
  }
  std::filesystem::remove_all(path_, ec);
}

bool writeFile(const std::string& path, const std::string& content) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Success is the stream state after flushing. A parent folder that could not be created shows up
  // here as a failed open.
  return static_cast<bool>(out.flush());
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void makeFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last check after the deadline. With a zero limit the loop never runs, and the condition is
  // checked exactly once.
  return condition();
}

}  // namespace vxa::test
