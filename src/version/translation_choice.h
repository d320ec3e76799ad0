#pragma once
// Which translation table of a version record to read, for the user's
// language. Each entry holds a language identifier in its low 16 bits and a
// code page in its high 16 bits.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxa {

// The index of the first entry that matches, trying the rules in this order
// over the whole list: the user's language exactly; the user's primary
// language; a neutral language (language 0 or primary language 0); primary
// language English. When no rule matches, the first entry (0). An empty list
// gives kNoTranslation.
inline constexpr size_t kNoTranslation = static_cast<size_t>(-1);
size_t chooseTranslation(const std::vector<uint32_t>& entries, uint16_t userLanguage);

}  // namespace vxa
