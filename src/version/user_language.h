#pragma once
// The user's language as a Windows-style language identifier (primary
// language in the low 10 bits, sublanguage above), taken from the locale
// environment. Version records choose their translation table with it.

#include <cstdint>
#include <string_view>

namespace vxa {

inline constexpr uint16_t kLanguageNeutral = 0x0000;
inline constexpr uint16_t kLanguageUsEnglish = 0x0409;
inline constexpr uint16_t kPrimaryLanguageEnglish = 0x09;

inline constexpr uint16_t primaryLanguage(uint16_t languageId) { return languageId & 0x3FF; }

// The identifier for a locale name such as "de_DE.UTF-8", "fr_CA", "pt" or
// "sv_SE@euro". A language without a known territory gets its default
// sublanguage. "C", "POSIX" and an empty name give US English; a language not
// in the table gives the neutral language with the default sublanguage
// (0x0400).
uint16_t languageIdFromLocale(std::string_view locale);

// The identifier for the first set of LC_ALL, LC_MESSAGES and LANG.
uint16_t userDefaultLanguage();

}  // namespace vxa
