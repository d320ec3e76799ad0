#pragma once
// The texts shown when a link cannot be opened. Result codes follow the
// shell convention of the link opener: above 32 is success, the codes below
// name the failure.

#include <string>

namespace vxa {

// The link target is not a web or mail address, so it was not opened.
inline constexpr int kLinkTargetRefused = -1;

// The explanation of a failure code.
std::string hyperlinkErrorText(int code);
// The whole error box text: "Unable to open hyperlink:\n\n" and the explanation.
std::string hyperlinkErrorMessage(int code);

}  // namespace vxa
