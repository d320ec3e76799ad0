/*
 * Compares paths after making them absolute, resolving links and dropping trailing slashes. It
 * then refuses a new home directory that lies in the install folder or strictly inside the current
 * home.
 */
#include "ui/qt/home_directory_check.h"

#include <filesystem>
#include <system_error>

namespace vxa {
namespace {

std::string normalised(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  // When resolution fails, the lexically normalised text as given is used instead.
  if (ec) p = std::filesystem::path(path).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

bool isSameOrInside(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  const std::string p = normalised(path);
  const std::string f = normalised(folder);
  if (p == f) return true;
  if (f == "/") return true;
  // The match must end at a separator: /home/ab is not inside /home/a, because the character after
  // the prefix is b.
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

std::optional<std::string> homeDirectoryRefusal(const std::string& chosen, const std::string& currentHome,
                                                const std::string& installDir) {
  if (isSameOrInside(chosen, installDir)) {
    return "The home directory cannot be placed inside the program's folder\n" + installDir +
           "\n\nPlease choose another folder.";
  }
  // The second test lets an equal folder through: when chosen lies inside the current home and the
  // current home lies inside chosen, the two are the same.
  if (!currentHome.empty() && isSameOrInside(chosen, currentHome) && !isSameOrInside(currentHome, chosen)) {
    return "The new home directory cannot be placed inside the current home directory\n" + currentHome +
           "\n\nIts contents would be moved into themselves. Please choose another folder.";
  }
  return std::nullopt;
}

}  // namespace vxa
