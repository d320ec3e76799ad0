#pragma once
// A loginUser call that has been read and waits for its password check,
// which runs on a login thread (see LoginPool) once the throttle lets it.
// The check's outcome goes back to the throttle: a refused password counts
// as a failure for the login id and the client address, a success clears
// both. The answer of an encrypted call is sealed like every other.

#include <optional>
#include <string>

#include "server/account_methods.h"
#include "server/login_throttle.h"

namespace vxa {

class PendingLogin {
 public:
  // sealWith: the call password of an encrypted call, none for a plain one.
  // throttle: where the outcome is counted; null for a login not throttled.
  PendingLogin(AccountMethods& accounts, LoginThrottle* throttle, LoginRequest request,
               std::string address, std::optional<std::string> sealWith,
               LoginThrottle::Time checkAt);

  // When the password may be checked.
  LoginThrottle::Time checkAt() const { return checkAt_; }
  // Checks the password and opens the session: the answer body.
  std::string finish();
  // The answer when no check can be made now: the server is busy.
  std::string refuse() const;

 private:
  std::string seal(const std::string& text) const;

  AccountMethods& accounts_;
  LoginThrottle* throttle_;
  LoginRequest request_;
  std::string address_;
  std::optional<std::string> sealWith_;
  LoginThrottle::Time checkAt_;
};

}  // namespace vxa
