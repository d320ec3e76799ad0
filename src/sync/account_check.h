#pragma once
// The account record that sending checks before every change (expiry and
// quota), asked of the server once per round of sends instead of once per
// change. Between answers the quota is tracked here: every byte published is
// taken from the available space, so a file that would pass what is left is
// checked against a fresh answer before it is refused, and any failed send
// makes the next check ask again.
//
// Shared by the threads that send changes side by side: every call takes
// the check's own lock, and answers are handed out as copies.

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
    // True when the answer was asked for by this call; false when it was
    // there already, so a refusal must confirm it with a fresh one.
    bool fresh = false;
  };

  // The account as last answered, asked of client when there is no answer;
  // nothing when the server could not give it (client's error).
  std::optional<Answer> current(SiteApiClient& client);
  // bytes of the quota were used by a publish.
  void spent(int64_t bytes);
  // The next current() asks the server.
  void forget();

 private:
  std::mutex mutex_;
  std::unique_ptr<UserAccountObject> account_;
};

}  // namespace vxa
