// Sets or reads the GNOME folder icon through GIO in a process of its own, so
// that a test can run it on a private session bus (dbus-run-session).
//   gnome_folder_icon_probe set FOLDER URI    prints "set" or the error
//   gnome_folder_icon_probe get FOLDER        prints the URI or "none"
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/gnome_folder_icon.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "set") == 0) {
    std::string err;
    if (!vxa::setGnomeFolderIcon(argv[2], argv[3], err)) {
      std::printf("error: %s\n", err.c_str());
      return 1;
    }
    std::printf("set\n");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "get") == 0) {
    const auto icon = vxa::gnomeFolderIcon(argv[2]);
    std::printf("%s\n", icon ? icon->c_str() : "none");
    return 0;
  }
  std::fprintf(stderr, "usage: gnome_folder_icon_probe set FOLDER URI | get FOLDER\n");
  return 2;
}
