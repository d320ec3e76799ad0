#pragma once
// The account record that sending checks before every change (expiry and
// quota), asked of the server once per round of sends instead of once per
// change. Between answers the quota is counted here: every file about to be
// published takes its size from the space left, so a file that would pass
// what is left is checked against a fresh answer before it is refused, and
// any failed send makes the next check ask again.
//
// Shared by the threads that send changes side by side: every call takes
// the check's own lock, and answers are handed out as copies. An answer is
// fresh for a change only when it was asked for that change while no other
// send was under way, so that it counts everything sent before: only such
// an answer refuses a file.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "siteapi/site_api_client.h"

namespace vxa {

class AccountCheck {
 public:
  struct Answer {
    UserAccountObject account;
    // Asked for by this call while no other send was under way.
    bool fresh = false;
  };

  // The account as last answered, asked of client when there is no answer;
  // nothing when the server could not give it (client's error).
  std::optional<Answer> current(SiteApiClient& client);
  // Takes bytes from the space left for a publish about to start; false
  // (nothing taken) when they do not fit in it.
  bool take(int64_t bytes);
  // The next current() asks the server.
  void forget();

  // A send starts or ends (the ends counted once its result is recorded).
  void sendStarts();
  void sendEnds();
  // True while at most one send is under way (the caller's own).
  bool alone();

 private:
  std::mutex mutex_;
  std::unique_ptr<UserAccountObject> account_;
  int sendsUnderWay_ = 0;
};

}  // namespace vxa
