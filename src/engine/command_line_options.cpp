#include "engine/command_line_options.h"

#include <strings.h>

#include <cstdlib>

namespace vxa {
namespace {

bool is(const std::string& name, const char* wanted) { return ::strcasecmp(name.c_str(), wanted) == 0; }

}  // namespace

CommandLineOptions parseCommandLine(const std::vector<std::string>& args) {
  CommandLineOptions o;
  std::string flag;          // the most recent flag's name
  bool valueFollows = false;  // the argument right after a flag
  for (const std::string& arg : args) {
    const bool isFlag = !arg.empty() && (arg[0] == '/' || arg[0] == '-');
    if (isFlag) {
      flag = arg.substr(1);
      valueFollows = true;
      if (is(flag, "version")) o.showVersion = true;
    } else {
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
    if (is(flag, "sync")) o.syncRequested = true;
    else if (is(flag, "stop")) o.stopRequested = true;
  }
  return o;
}

}  // namespace vxa
