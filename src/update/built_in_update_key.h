#pragma once
// The update public key that this build of vxa trusts, chosen at configure
// time with the CMake option VXA_UPDATE_PUBLIC_KEY (a file written by
// `vxa-server update-key`).

#include <string>

namespace vxa {

// The public key file's text; empty when the build trusts no key, in which
// case no update is ever installed.
std::string builtInUpdatePublicKey();

}  // namespace vxa
