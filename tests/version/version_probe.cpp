// Prints the version record of its own program file: the four parts, then
// the "FileVersion" and "OriginalFileName" texts, one per line. Exit code 1
// when the program file has no record.
#include <cstdio>

#include "version/file_version_info.h"
#include "platform/paths.h"

int main() {
  vxa::FileVersionInfo info;
  if (!info.read(vxa::programPath())) return 1;
  std::printf("%s\n%s\n%s\n", info.partsText().c_str(), info.text("FileVersion").c_str(),
              info.text("OriginalFileName").c_str());
  return 0;
}
