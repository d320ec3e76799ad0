/*
 * Maps a POSIX locale name to a Windows-style language identifier through a fixed table of
 * language and territory pairs, and finds the user's locale from the environment. The name is cut
 * at its codeset or modifier, split at the underscore into a lower-cased language and an
 * upper-cased territory, and matched against the table; userDefaultLanguage only picks which
 * environment value to map.
 */
#include "version/user_language.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

namespace vxa {
namespace {

constexpr uint16_t kDefaultSublanguage = 0x0400;  // SUBLANG_DEFAULT << 10

struct LanguageEntry {
  const char* language;   // ISO 639-1, lower case
  const char* territory;  // ISO 3166-1, upper case; "" for the language default
  uint16_t id;
};

// A territory-specific entry comes before its language's default entry.
constexpr std::array kLanguages = {
    LanguageEntry{"en", "US", 0x0409}, LanguageEntry{"en", "GB", 0x0809},
    LanguageEntry{"en", "AU", 0x0C09}, LanguageEntry{"en", "CA", 0x1009},
    LanguageEntry{"en", "NZ", 0x1409}, LanguageEntry{"en", "IE", 0x1809},
    LanguageEntry{"en", "", 0x0409},
    LanguageEntry{"de", "DE", 0x0407}, LanguageEntry{"de", "CH", 0x0807},
    LanguageEntry{"de", "AT", 0x0C07}, LanguageEntry{"de", "LU", 0x1007},
    LanguageEntry{"de", "", 0x0407},
    LanguageEntry{"fr", "FR", 0x040C}, LanguageEntry{"fr", "BE", 0x080C},
    LanguageEntry{"fr", "CA", 0x0C0C}, LanguageEntry{"fr", "CH", 0x100C},
    LanguageEntry{"fr", "", 0x040C},
    LanguageEntry{"es", "ES", 0x0C0A}, LanguageEntry{"es", "MX", 0x080A},
    LanguageEntry{"es", "", 0x0C0A},
    LanguageEntry{"it", "IT", 0x0410}, LanguageEntry{"it", "CH", 0x0810},
    LanguageEntry{"it", "", 0x0410},
    LanguageEntry{"nl", "NL", 0x0413}, LanguageEntry{"nl", "BE", 0x0813},
    LanguageEntry{"nl", "", 0x0413},
    LanguageEntry{"pt", "BR", 0x0416}, LanguageEntry{"pt", "PT", 0x0816},
    LanguageEntry{"pt", "", 0x0816},
    LanguageEntry{"zh", "CN", 0x0804}, LanguageEntry{"zh", "TW", 0x0404},
    LanguageEntry{"zh", "HK", 0x0C04}, LanguageEntry{"zh", "", 0x0804},
    LanguageEntry{"ja", "", 0x0411}, LanguageEntry{"ko", "", 0x0412},
    LanguageEntry{"ru", "", 0x0419}, LanguageEntry{"pl", "", 0x0415},
    LanguageEntry{"cs", "", 0x0405}, LanguageEntry{"hu", "", 0x040E},
    LanguageEntry{"sv", "", 0x041D}, LanguageEntry{"da", "", 0x0406},
    LanguageEntry{"nb", "", 0x0414}, LanguageEntry{"no", "", 0x0414},
    LanguageEntry{"fi", "", 0x040B}, LanguageEntry{"el", "", 0x0408},
    LanguageEntry{"tr", "", 0x041F},
};

std::string transformCase(std::string_view text, int (*convert)(int)) {
  std::string out;
  // Each char goes through unsigned char first, since the ctype functions accept only values
  // representable as unsigned char or EOF.
  for (char c : text) out += static_cast<char>(convert(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

uint16_t languageIdFromLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  locale = locale.substr(0, locale.find_first_of(".@"));
  // After the cut, "C.UTF-8" is "C" and so also maps to US English.
  if (locale.empty() || locale == "C" || locale == "POSIX") return kLanguageUsEnglish;
  size_t underscore = locale.find('_');
  std::string language = transformCase(locale.substr(0, underscore), std::tolower);
  std::string territory =
      underscore == std::string_view::npos ? "" : transformCase(locale.substr(underscore + 1), std::toupper);

  const LanguageEntry* fallback = nullptr;
  for (const auto& entry : kLanguages) {
    if (language != entry.language) continue;
    // An exact pair returns at once; otherwise the language's default entry (empty territory) is
    // remembered. "de_BE" has no pair, so it gets the "de" default entry's identifier, while "de"
    // alone matches that default entry directly.
    if (territory == entry.territory) return entry.id;
    if (*entry.territory == '\0') fallback = &entry;
  }
  // A language not in the table, such as "xx_YY", gets the default-sublanguage value with no
  // primary language.
  return fallback ? fallback->id : kDefaultSublanguage;
}

uint16_t userDefaultLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty value is passed over like an unset one; with none set, the empty name maps to US
    // English.
    if (value && *value) return languageIdFromLocale(value);
  }
  return languageIdFromLocale("");
}

}  // namespace vxa
