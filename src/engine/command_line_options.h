#pragma once
// The command line of vxa. An argument that begins with "-" is a flag (the
// character removed gives its name, compared without regard to case; "--"
// works as well as "-"); one that begins with "/" is a flag when it names one
// (the Windows spelling) and a value otherwise, so that paths stay values.
// Every other argument is a value. "sync" and "stop" act on their own;
// "ShowLogin" needs some value after it. An unknown flag is reported, for
// the program to refuse before it does anything else.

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
  // "help": print the usage and end.
  bool showHelp = false;
  // The first flag that names no option (empty: none).
  std::string unknownFlag;
};

CommandLineOptions parseCommandLine(const std::vector<std::string>& args);

// What vxa --help prints: usage, every option, an example.
const char* commandLineUsage();

}  // namespace vxa
