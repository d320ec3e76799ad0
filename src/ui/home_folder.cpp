#include "ui/home_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_attributes.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace vxa {
namespace {

constexpr const char* kViewGuid = "{BE098140-A513-11D0-A3A4-00C04FD706EC}";
constexpr const char* kInfoTip =
    "Your Nimbrel folder is securely synchronized with your account at "
    "https://nimbrel.corvane.example";

// Every folder on the path, the innermost last; existing ones are left alone.
void makeFolders(const std::string& path) {
  for (size_t pos = path.find(kPathSeparator, 1); pos != std::string::npos;
       pos = path.find(kPathSeparator, pos + 1)) {
    ::mkdir(path.substr(0, pos).c_str(), 0755);
  }
  ::mkdir(path.c_str(), 0755);
}

}  // namespace

std::string desktopIniText(const std::string& programPath, const std::string& backgroundImage) {
  const std::string lines[] = {
      "[.ShellClassInfo]",
      std::string("InfoTip=\"") + kInfoTip + "\"",
      "IconFile=\"" + programPath + "\"",
      "ConfirmFileOp=\"1\"",
      "NoSharing=\"1\"",
      "Icon=\"" + programPath + "\"",
      "Label=\"Corvane Nimbrel\"",
      "IconIndex=0",
      "",
      "[ExtShellFolderViews]",
      std::string(kViewGuid) + "=" + kViewGuid,
      "",
      std::string("[") + kViewGuid + "]",
      "Attributes=1",
      "IconArea_Image=\"" + backgroundImage + "\"",
  };
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\r\n";
    text += "\t\t" + line;
  }
  return text;
}

void customiseHomeFolder(const std::string& homeDir) { customiseHomeFolder(homeDir, programPath()); }

void customiseHomeFolder(const std::string& homeDir, const std::string& program) {
  makeFolders(homeDir);
  setFileAttributes(homeDir, kFileAttributeReadOnly | kFileAttributeSystem);

  const std::string background = joinPath(joinPath(parentPath(program), "utils"), "sync_engine_bg.jpg");
  const std::string text = desktopIniText(program, background);
  const std::string iniPath = joinPath(homeDir, "Desktop.ini");
  // A read-only file left by an earlier customisation is replaced.
  setFileAttributes(iniPath, kFileAttributeNormal);
  UniqueFd fd(::open(iniPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
  fd.reset();
  setFileAttributes(iniPath, kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem);
}

}  // namespace vxa
