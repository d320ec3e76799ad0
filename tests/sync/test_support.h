#pragma once
// Small helpers of the sync tests beside the shared ones of support/.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/test_files.h"

namespace vxa::test {

using TempFolder = TempDir;

inline bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace vxa::test
