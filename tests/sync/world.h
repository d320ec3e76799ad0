#pragma once
// Where every byte of every file is: a home folder, the server's tree, the
// Trash, each as relative path -> content, so that a test asserts the whole
// outcome in one comparison. Conflict copies carry a time stamp; Stamped()
// writes it as "(conflicted copy)" so that expectations can name them.

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "platform/trash.h"
#include "remote_client.h"
#include "test_support.h"

namespace vxa::test {

struct World {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;

  friend bool operator==(const World&, const World&) = default;
};

inline void PrintTo(const World& w, std::ostream* os) {
  *os << "\n";
  for (const auto& f : w.folders) *os << "  [" << f << "]\n";
  for (const auto& [p, c] : w.files) *os << "  " << p << " = \"" << c.substr(0, 60) << "\"\n";
}

inline std::string withoutStamp(const std::string& path) {
  static const std::regex stamp(R"( \(conflicted copy \d{4}-\d{2}-\d{2} \d{6}\)( \d+)?)");
  return std::regex_replace(path, stamp, " (conflicted copy)");
}

// The files and folders below home, as a user sees them (the folder's own
// icon mark ".directory", and the "Desktop.ini" of earlier versions, left
// out).
inline World LocalWorld(const std::string& home) {
  World w;
  std::error_code ec;
  if (!std::filesystem::exists(home, ec)) return w;
  for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = std::filesystem::relative(it->path(), home).string();
    if (rel == "Desktop.ini" || rel == ".directory") continue;
    if (it->is_directory()) w.folders.insert(rel);
    else w.files[rel] = readFile(it->path());
  }
  return w;
}

// The server's tree with the current content of every file.
inline World ServerWorld(RemoteClient& remote) {
  World w;
  for (const auto& [path, node] : remote.tree()) {
    if (node.nodeType == 1)
      w.files[path] = remote.content(path).value_or("<unreadable>");
    else
      w.folders.insert(path);
  }
  return w;
}

// The world with the time stamps of conflict copies left out.
inline World Unstamped(const World& w) {
  World out;
  for (const auto& [p, c] : w.files) out.files[withoutStamp(p)] = c;
  for (const auto& f : w.folders) out.folders.insert(withoutStamp(f));
  return out;
}

// What went to the Trash: trashed name -> content (folders: name/inner...).
inline World TrashWorld() { return LocalWorld(homeTrashDir() + "/files"); }

}  // namespace vxa::test
