// vxa-call: logs in to a site API service and performs one operation, for
// people who run or debug a service. Exit status 0 on success, 1 with the
// client's error text on standard error when the service or the transfer
// fails, 2 for a malformed command line or a missing password.

#include <cstdlib>
#include <iostream>

#include "call_operation.h"
#include "call_options.h"
#include "password_prompt.h"
#include "siteapi/site_api_client.h"
#include "siteapi/tls_context.h"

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
  const bool parsed = vxa::parseCallOptions(argc, argv, &options, &error);
  if (parsed && options.help) {
    std::cout << vxa::callUsage();
    return 0;
  }
  if (parsed && options.version) {
    std::cout << "vxa-call " << VXA_PROJECT_VERSION << "\n";
    return 0;
  }
  // A malformed line never asks for a password.
  if (!parsed || vxa::runCallOperation(nullptr, options, std::cout, &error) != vxa::CallOutcome::kSuccess) {
    std::cerr << "vxa-call: " << error << "\n" << vxa::callUsage();
    return 2;
  }
  std::string password;
  if (options.password) {
    password = *options.password;
  } else if (const char* fromEnvironment = std::getenv("VXA_PASSWORD")) {
    password = fromEnvironment;
  } else if (!vxa::readPasswordFromTerminal("Password for " + options.login + ": ", &password, &error)) {
    std::cerr << "vxa-call: " << error << "\n";
    return 2;
  }
  vxa::TlsContext::setDefaultCaFile(options.caFile);
  vxa::SiteApiClient client(options.url.c_str(), options.site ? options.site->c_str() : nullptr,
                            options.encrypt, 32, std::chrono::seconds(options.timeoutSeconds));
  if (client.errorCode() != 0) return clientFailure(client);
  if (!client.loginUser(options.login, password, options.machine))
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
