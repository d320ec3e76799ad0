#pragma once
// loginUser, keepSessionAlive, getUserAccount and logoutUser.

#include "server/rpc_call.h"

namespace vxa {

class AccountMethods {
 public:
  explicit AccountMethods(ServiceContext& ctx) : ctx_(ctx) {}

  // Checks login id and password, registers or assigns the machine id and
  // opens a session: members "sessionid", "jsessionid", "machineid",
  // "adminSession".
  bool loginUser(RpcCall& call, std::string& answer, std::string& err);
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
