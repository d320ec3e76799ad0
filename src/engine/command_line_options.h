#pragma once
// The command line of vxa. Each argument that begins with "/" or "-" is a
// flag (the character removed gives its name, compared without regard to
// case); every other argument is a value. "sync" and "stop" act on their own;
// "ShowLogin" needs some value after it. Unknown flags are ignored and no
// argument is an error.

#include <string>
#include <vector>

namespace vxa {

struct CommandLineOptions {
  bool showLogin = false;
  bool syncRequested = false;
  bool stopRequested = false;

  // Parsed and kept, but start-up takes its values from the settings and the
  // initial settings file only.
  std::string login;
  std::string password;
  std::string url;
  std::string siteName;
  std::string root;
  long encryption = -1;  // -1 when absent

  // Choice of user interface backend: "qt", "console" or empty (automatic).
  std::string ui;
  // "version": print the program's version and end.
  bool showVersion = false;
};

CommandLineOptions parseCommandLine(const std::vector<std::string>& args);

}  // namespace vxa
