// vxa-call: logs in to a site API service and performs one operation, for
// people who run or debug a service. Exit status 0 on success, 1 with the
// client's error text on standard error when the service or the transfer
// fails, 2 for a malformed command line.

#include <iostream>

#include "call_operation.h"
#include "call_options.h"
#include "siteapi/site_api_client.h"

namespace {

int clientFailure(const vxa::SiteApiClient& client) {
  std::string text = client.errorText();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::cerr << text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  vxa::CallOptions options;
  std::string error;
  if (!vxa::parseCallOptions(argc, argv, &options, &error) ||
      vxa::runCallOperation(nullptr, options, std::cout, &error) != vxa::CallOutcome::kSuccess) {
    std::cerr << "vxa-call: " << error << "\n" << vxa::callUsage();
    return 2;
  }
  vxa::SiteApiClient client(options.url.c_str(), options.site ? options.site->c_str() : nullptr,
                            options.encrypt, 32, std::chrono::seconds(options.timeoutSeconds));
  if (client.errorCode() != 0) return clientFailure(client);
  if (!client.loginUser(options.login, options.password, options.machine))
    return clientFailure(client);
  switch (vxa::runCallOperation(&client, options, std::cout, &error)) {
    case vxa::CallOutcome::kSuccess:
      return 0;
    case vxa::CallOutcome::kFailure:
      return clientFailure(client);
    case vxa::CallOutcome::kBadArguments:
      std::cerr << "vxa-call: " << error << "\n" << vxa::callUsage();
      return 2;
  }
  return 1;
}
