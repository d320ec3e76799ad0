#pragma once
// Runs one site API operation named on the vxa-call command line and prints
// its result as "name: value" lines.

#include <ostream>

#include "call_options.h"
#include "siteapi/site_api_client.h"

namespace vxa {

enum class CallOutcome { kSuccess, kFailure, kBadArguments };

// Runs the operation on a logged-in client. With a null client it only
// checks the operation name and its arguments (kSuccess when they are fine).
// On kBadArguments *error holds the reason.
CallOutcome runCallOperation(SiteApiClient* client, const CallOptions& options, std::ostream& out,
                             std::string* error);

void printSession(const LoginSession& session, std::ostream& out);

}  // namespace vxa
