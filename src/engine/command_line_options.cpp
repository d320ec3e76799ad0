/*
 * Turns argv into CommandLineOptions in one pass. The most recent flag name stays current, so each
 * value is judged by the flag before it. Only the first value after a flag is stored in a text
 * field. Flag names compare without regard to letter case.
 */
#include "engine/command_line_options.h"

#include <strings.h>

#include <cstdlib>
#include <optional>

namespace vxa {
namespace {

bool is(const std::string& name, const char* wanted) { return ::strcasecmp(name.c_str(), wanted) == 0; }

bool isKnownFlag(const std::string& name) {
  for (const char* known : {"sync", "stop", "ShowLogin", "login", "password", "url", "SiteName", "root",
                            "encryption", "ui", "version", "help"})
    if (is(name, known)) return true;
  return false;
}

// The flag name of arg, or nothing when arg is a value.
std::optional<std::string> flagName(const std::string& arg) {
  if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) return std::nullopt;
  std::string name = arg.substr(1);
  // Only one extra dash is removed, so "---x" gives the name "-x", which is reported as unknown.
  if (arg[0] == '-' && !name.empty() && name[0] == '-') name.erase(0, 1);  // --name
  // "/Sync" is a flag, while "/tmp" stays a value.
  if (arg[0] == '/' && !isKnownFlag(name)) return std::nullopt;           // a path
  return name;
}

}  // namespace

CommandLineOptions parseCommandLine(const std::vector<std::string>& args) {
  CommandLineOptions o;
  std::string flag;          // the most recent flag's name
  bool valueFollows = false;  // the argument right after a flag
  for (const std::string& arg : args) {
    const std::optional<std::string> name = flagName(arg);
    if (name) {
      flag = *name;
      valueFollows = true;
      if (is(flag, "version")) o.showVersion = true;
      if (is(flag, "help")) o.showHelp = true;
      // The argument is kept as written with its dashes, and only the first unknown one is kept.
      if (!isKnownFlag(flag) && o.unknownFlag.empty()) o.unknownFlag = arg;
    } else {
      // Any value after ShowLogin turns it on, so "-ShowLogin 0" sets showLogin too.
      if (is(flag, "ShowLogin")) o.showLogin = true;
      if (valueFollows) {
        if (is(flag, "login")) o.login = arg;
        else if (is(flag, "password")) o.password = arg;
        else if (is(flag, "url")) o.url = arg;
        else if (is(flag, "SiteName")) o.siteName = arg;
        else if (is(flag, "root")) o.root = arg;
        else if (is(flag, "encryption")) o.encryption = std::strtol(arg.c_str(), nullptr, 10);
        else if (is(flag, "ui")) o.ui = arg;
      }
      valueFollows = false;
    }
    // Checked after every argument, so the flag itself sets the request even when no value follows
    // it.
    if (is(flag, "sync")) o.syncRequested = true;
    else if (is(flag, "stop")) o.stopRequested = true;
  }
  return o;
}

const char* commandLineUsage() {
  return "usage: vxa [-sync | -stop] [-ui qt|console] [-ShowLogin 1]\n"
         "       vxa --help | --version\n"
         "\n"
         "The Nimbrel Sync Engine keeps the home folder in step with the user's\n"
         "account. Without a request it starts the engine, unless one runs.\n"
         "\n"
         "  -sync          ask the running engine for a sync cycle (or start one\n"
         "                 that begins with a cycle)\n"
         "  -stop          ask the running engine to stop\n"
         "  -ui qt|console the user interface (default: qt on a desktop, else console)\n"
         "  -ShowLogin 1   show the logon dialog even when the account is stored\n"
         "  -login, -password, -url, -SiteName, -root, -encryption VALUE\n"
         "                 read and ignored: the settings file and init.roo give these\n"
         "  --help         print this text\n"
         "  --version      print the program's version\n"
         "\n"
         "Flags may also be written with \"/\" (/sync) and in any letter case.\n"
         "\n"
         "Example: vxa -ui console        run the engine in a terminal\n";
}

}  // namespace vxa
