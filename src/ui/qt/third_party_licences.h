#pragma once
// The notice of the third-party libraries built into vxa, with their
// licences, shown in the About dialog.

#include <string>

namespace vxa {

const std::string& thirdPartyLicences();

}  // namespace vxa
