#pragma once
// Slows down password guessing. Remembers recent failed logins per login id
// and per client address, and tells each new attempt when its password may
// be checked.
//
// The first `after` failures in a row (each within the window of the one
// before) cost nothing. From then on attempts are spaced: an attempt is
// checked no sooner than the delay after the previous failure or the
// previous attempt's turn, the delay starting at the first delay and
// doubling with every further failure up to the maximum. Attempts that
// arrive together take consecutive turns, so parallel connections gain
// nothing. An attempt whose turn lies more than the maximum delay ahead is
// refused instead. A successful login forgets both records.
//
// Keys are kept as SHA-256 digests, at most `records` of each kind; when
// full, records idle past the window go first, then the stalest. Safe for
// use from many threads.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/server_config.h"

namespace vxa {

class LoginThrottle {
 public:
  using Time = std::chrono::steady_clock::time_point;

  struct Admission {
    bool refused = false;  // too many attempts already wait their turn
    Time checkAt;          // when the password may be checked
  };

  explicit LoginThrottle(const ServerConfig& config);

  // The turn of one attempt arriving now; a turn that is not refused is
  // taken (later attempts come after it). An empty address is not counted.
  Admission admit(const std::string& login, const std::string& address, Time now);
  // The password was wrong, or the login id unknown.
  void failed(const std::string& login, const std::string& address, Time now);
  void succeeded(const std::string& login, const std::string& address);

 private:
  struct Record {
    int failures = 0;
    Time lastFailure;
    Time nextTurn;  // no attempt is checked before this
  };
  struct Side {
    int after = 0;
    std::unordered_map<std::string, Record> records;
  };

  std::chrono::milliseconds delayAfter(int failures, int after) const;
  // The live record of key, or null (a record idle past the window is gone).
  Record* find(Side& side, const std::string& key, Time now);
  Record& insert(Side& side, const std::string& key, Time now);
  void recordFailure(Side& side, const std::string& key, Time now);

  const std::chrono::milliseconds firstDelay_;
  const std::chrono::milliseconds maxDelay_;
  const std::chrono::seconds window_;
  const std::size_t maxRecords_;
  std::mutex mutex_;
  Side logins_;     // guarded by mutex_
  Side addresses_;  // guarded by mutex_
};

}  // namespace vxa
