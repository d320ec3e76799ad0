#pragma once
// The check that decides whether a downloaded update may be installed: the
// signature file must carry a signature by the trusted update key, and the
// bytes it signs must be exactly the manifest of what arrived (the version
// text of the update folder and every file and folder downloaded).

#include <string>

namespace vxa {

// publicKeyText: the trusted key, as the public key file holds it.
// signatureFileText: the content of "KTE.sig". versionText: the update
// folder's description. folder: the downloaded update. False with a
// sentence for the log when the update must not be installed.
bool verifyUpdate(const std::string& publicKeyText, const std::string& signatureFileText,
                  const std::string& versionText, const std::string& folder, std::string& err);

}  // namespace vxa
