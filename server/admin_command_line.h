#pragma once
// The command line of vxa-server:
//   serve --data DIR [--listen ADDR:PORT] [limits...] [--tls-cert FILE --tls-key FILE]
//         [login threads and throttle...]
//   account-add --data DIR LOGIN PASSWORD [--quota BYTES] [--expires DATE|never]
//               [--first-name T] [--last-name T] [--email T]
//   tree --data DIR LOGIN
//   update-publish --data DIR --key FILE FOLDER VERSION
//   update-key --out PREFIX
//   key --data DIR
// Administrative commands work on the data folder directly, also while a
// server serves it. update-key makes the publisher's Ed25519 key pair,
// PREFIX.key (private, mode 0600) and PREFIX.pub, and never overwrites one.

#include <atomic>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "server/server_config.h"

namespace vxa {

class AdminCommandLine {
 public:
  AdminCommandLine(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // Runs the command in args (without the program name); the exit code.
  // serve returns when waitForStop returns (the program waits for SIGINT or
  // SIGTERM; tests pass their own).
  int run(const std::vector<std::string>& args, const std::function<void()>& waitForStop);

  // "YYYY-MM-DD" as seconds since 1970 at 00:00 UTC.
  static bool parseDate(const std::string& text, int64_t& seconds);

 private:
  struct Parsed {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
  };
  bool parse(const std::vector<std::string>& args, Parsed& out);
  bool readNumber(const Parsed& p, const std::string& option, int64_t min, int64_t max,
                  int64_t& value);

  // The login threads and the throttle of failed logins; false after
  // telling what is wrong.
  bool readLoginLimits(const Parsed& p);
  int serve(const Parsed& p, const std::function<void()>& waitForStop);
  int accountAdd(const Parsed& p);
  int tree(const Parsed& p);
  int updatePublish(const Parsed& p);
  int updateKey(const Parsed& p);
  int key(const Parsed& p);
  int migrate(const Parsed& p);
  int usage(int code);

  std::ostream& out_;
  std::ostream& err_;
  ServerConfig config_;
};

}  // namespace vxa
