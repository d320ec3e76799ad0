#pragma once
// The comparison of the update folder's version text with the running
// program's version.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxa {

// Version texts longer than this are not versions; they never update.
inline constexpr size_t kMaxVersionTextLength = 15;

// The tokens of a version text split at "," and "."; a run of separators
// counts as one, so no token is empty.
std::vector<std::string> versionTokens(std::string_view text);

// The decimal value of a token as the C library's atoi reads it (leading
// blanks, a sign, then digits), saturated instead of overflowing.
int64_t versionTokenValue(std::string_view token);

// True when the server's version text means an update of the running
// version, given as parts[0..3] (parts[3] is the major number). The first
// token is compared with parts[3], the second with parts[2], the third with
// parts[1], the fourth with parts[0], until the tokens run out; the first
// token greater than its part means an update. Each token is compared by
// itself: a smaller token does not end the comparison (so 4.1.5.0 updates a
// running 4.2.0.0). Without a greater token, forced decides. A text longer
// than kMaxVersionTextLength never updates, forced or not.
bool serverVersionIsNewer(const std::string& text, const uint16_t parts[4], bool forced);

}  // namespace vxa
