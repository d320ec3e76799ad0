#pragma once
// What a successful loginUser answer gives the client: the session identifier
// sent with every later call and the machine identifier the server assigned.

#include <optional>
#include <string>

namespace vxa {

struct LoginSession {
  std::optional<std::string> machineId;   // member "machineid"
  std::optional<std::string> sessionId;   // member "sessionid"
  std::optional<std::string> jsessionId;  // member "jsessionid"
  bool adminSession = false;              // member "adminSession" equal to "true"
};

}  // namespace vxa
