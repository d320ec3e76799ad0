#pragma once
// The command line of vxa-call.

#include <optional>
#include <string>
#include <vector>

namespace vxa {

struct CallOptions {
  bool help = false;
  bool version = false;
  bool encrypt = false;
  bool progress = false;
  int timeoutSeconds = 60;
  std::string url;
  std::string caFile;
  std::optional<std::string> site;
  std::string login;
  // From --password; without it, VXA_PASSWORD or the terminal.
  std::optional<std::string> password;
  std::optional<std::string> machine;
  std::string operation;
  std::vector<std::string> arguments;
};

// Fills `options` from argv; false with *error set on a malformed line.
bool parseCallOptions(int argc, char** argv, CallOptions* options, std::string* error);

// The usage text printed for a malformed command line.
const char* callUsage();

}  // namespace vxa
