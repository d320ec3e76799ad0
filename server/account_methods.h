#pragma once
// loginUser, keepSessionAlive, getUserAccount and logoutUser.

#include "server/rpc_call.h"

namespace vxa {

// The arguments of one loginUser call.
struct LoginRequest {
  std::string login;
  std::string password;
  std::string machine;  // empty: the server assigns one
  int64_t now = 0;
};

class AccountMethods {
 public:
  explicit AccountMethods(ServiceContext& ctx) : ctx_(ctx) {}

  // loginUser in two steps: reading its arguments is quick; completing it
  // checks the password (the slow hash, also for an unknown login id),
  // registers or assigns the machine id and opens a session: members
  // "sessionid", "jsessionid", "machineid", "adminSession". A wrong
  // password and an unknown login both fail with "Invalid Password", and
  // then passwordRefused is set.
  static bool readLogin(const RpcCall& call, LoginRequest& out, std::string& err);
  bool completeLogin(LoginRequest& request, std::string& answer, bool& passwordRefused,
                     std::string& err);
  // The session's expiry moves on; answers a plain result.
  bool keepSessionAlive(RpcCall& call, std::string& answer, std::string& err);
  // The caller's UserAccountObject (never the password).
  bool getUserAccount(RpcCall& call, std::string& answer, std::string& err);
  // Ends the session.
  bool logoutUser(RpcCall& call, std::string& answer, std::string& err);

 private:
  ServiceContext& ctx_;
};

// The plain success answer of methods without a result.
std::string okAnswer();

}  // namespace vxa
