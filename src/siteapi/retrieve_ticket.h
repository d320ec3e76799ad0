#pragma once
// The answer of retrieveFile: the request identifier that the download
// servlet takes, and the server's file name.

#include <optional>
#include <string>

namespace vxa {

struct RetrieveTicket {
  std::optional<std::string> requestId;  // member "requestID"
  std::optional<std::string> fileName;   // member "fileName"
};

}  // namespace vxa
