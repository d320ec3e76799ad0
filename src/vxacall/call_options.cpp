/*
 * Builds vxa-call's usage text and parses argv into CallOptions. Options are read from left to
 * right up to the first word that does not start with "--". That word is the operation, and every
 * later word is kept as an argument, even one that looks like an option. --help and --version
 * return at once, before the check for --url and --login.
 */
#include "call_options.h"

#include <cstdlib>
#include <cstring>

namespace vxa {

const char* callUsage() {
  return "usage: vxa-call [--encrypt] [--timeout SECONDS] [--progress]\n"
         "                --url [https://]HOST[:PORT] [--ca-file FILE]\n"
         "                [--site NAME] --login ID [--password PW] [--machine ID]\n"
         "                OPERATION [ARGS...]\n"
         "       vxa-call --help | --version\n"
         "The password comes from --password, else from the environment variable\n"
         "VXA_PASSWORD, else it is asked on the terminal without echo. A password given\n"
         "with --password shows in the process list to every user of the machine.\n"
         "--ca-file FILE trusts the CA certificates in FILE for an https:// server,\n"
         "besides the system's trust store.\n"
         "operations:\n"
         "  loginUser                          log in and show the session\n"
         "  keepSessionAlive\n"
         "  getUserAccount\n"
         "  getNode FID\n"
         "  getChildNodes FID\n"
         "  getDescendantNodes FID\n"
         "  createFolder NAME PARENTFID\n"
         "  createTeamroom NAME\n"
         "  deleteFile FID\n"
         "  deleteFolder FID\n"
         "  moveFid FID NEWPARENTFID\n"
         "  lockFile FID VERSION true|false\n"
         "  setFidProperties FID NAME\n"
         "  publishFile LOCALPATH NAME PARENTFID\n"
         "  publishVersionFile LOCALPATH FID\n"
         "  retrieveFile FID OUTPUTPATH [VERSION]\n"
         "example:\n"
         "  VXA_PASSWORD=demo vxa-call --url 127.0.0.1:8630 --login demo getChildNodes 0\n";
}

bool parseCallOptions(int argc, char** argv, CallOptions* o, std::string* error) {
  bool haveUrl = false, haveLogin = false;
  int i = 1;
  // Takes the next word as the flag's value and moves i past it; it fails when the flag is the
  // last word. The value is taken whatever it looks like, so "--login --help" sets the login to
  // "--help".
  auto value = [&](const char* flag, std::string* out) {
    if (i + 1 >= argc) {
      *error = std::string(flag) + " needs a value";
      return false;
    }
    *out = argv[++i];
    return true;
  };
  for (; i < argc; ++i) {
    const char* a = argv[i];
    std::string v;
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      o->help = true;
      return true;
    } else if (std::strcmp(a, "--version") == 0) {
      o->version = true;
      return true;
    } else if (std::strcmp(a, "--encrypt") == 0) {
      o->encrypt = true;
    } else if (std::strcmp(a, "--progress") == 0) {
      o->progress = true;
    } else if (std::strcmp(a, "--url") == 0) {
      if (!value(a, &o->url)) return false;
      haveUrl = true;
    } else if (std::strcmp(a, "--site") == 0) {
      // Site, password and machine are optionals, so each stays unset unless its flag appears.
      if (!value(a, &v)) return false;
      o->site = v;
    } else if (std::strcmp(a, "--login") == 0) {
      if (!value(a, &o->login)) return false;
      haveLogin = true;
    } else if (std::strcmp(a, "--password") == 0) {
      if (!value(a, &v)) return false;
      o->password = v;
    } else if (std::strcmp(a, "--ca-file") == 0) {
      if (!value(a, &o->caFile)) return false;
    } else if (std::strcmp(a, "--machine") == 0) {
      if (!value(a, &v)) return false;
      o->machine = v;
    } else if (std::strcmp(a, "--timeout") == 0) {
      if (!value(a, &v)) return false;
      char* end = nullptr;
      long seconds = std::strtol(v.c_str(), &end, 10);
      // Only a whole decimal from 1 to 86400 is accepted: "90s", "0" and an overflowing value
      // (strtol's LONG_MAX) all fail.
      if (v.empty() || *end || seconds <= 0 || seconds > 86400) {
        *error = "--timeout takes a number of seconds";
        return false;
      }
      o->timeoutSeconds = static_cast<int>(seconds);
    } else if (a[0] == '-' && a[1] == '-') {
      *error = std::string("unknown option ") + a;
      return false;
    } else {
      // A single-dash word such as "-v", or "-" alone, is not taken as an option; it ends option
      // parsing and becomes the operation name.
      break;
    }
  }
  // The required options are checked only after the loop, so they may come in any order.
  if (!haveUrl || !haveLogin) {
    *error = "--url and --login are required";
    return false;
  }
  // Reached when options used up every word.
  if (i >= argc) {
    *error = "no operation given";
    return false;
  }
  o->operation = argv[i++];
  // The remaining words are copied unchanged, in order.
  for (; i < argc; ++i) o->arguments.emplace_back(argv[i]);
  return true;
}

}  // namespace vxa
