// Started without arguments, writes into the file named by VXA_STAMP_FILE:
// the version read from its own program file, its "FileVersion" text and the
// file descriptors above 2 that it found open at start. Exit code 2 without
// VXA_STAMP_FILE, 1 when the file cannot be written.
#include <fcntl.h>

#include <cstdlib>
#include <string>

#include "version/file_version_info.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

int main() {
  std::string inherited;
  for (int fd = 3; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) inherited += " " + std::to_string(fd);
  }
  const char* stampFile = std::getenv("VXA_STAMP_FILE");
  if (!stampFile || !*stampFile) return 2;

  vxa::FileVersionInfo info;
  std::string text = info.read(vxa::programPath()) ? info.partsText() : "none";
  text += "\n" + info.text("FileVersion") + "\nfds:" + inherited + "\n";
  return vxa::writeFileAtomically(stampFile, text, 0644) ? 0 : 1;
}
