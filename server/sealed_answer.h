#pragma once
// The answer to an encrypted call as it travels: the bean document gzipped,
// then scrambled with the call's "generatedPassword".

#include <string>

namespace vxa {

std::string sealedAnswer(const std::string& text, const std::string& callPassword);

}  // namespace vxa
