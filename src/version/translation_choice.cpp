/*
 * Picks a translation table by trying four rules in turn, each over the whole list, so a later
 * entry matching an earlier rule wins over an earlier entry matching a later rule.
 */
#include "version/translation_choice.h"

#include <functional>

#include "version/user_language.h"

namespace vxa {

size_t chooseTranslation(const std::vector<uint32_t>& entries, uint16_t userLanguage) {
  if (entries.empty()) return kNoTranslation;
  const uint16_t userPrimary = primaryLanguage(userLanguage);
  const std::function<bool(uint16_t)> rules[] = {
      [&](uint16_t lang) { return lang == userLanguage; },
      [&](uint16_t lang) { return primaryLanguage(lang) == userPrimary; },
      [](uint16_t lang) { return lang == kLanguageNeutral || primaryLanguage(lang) == 0; },
      [](uint16_t lang) { return primaryLanguage(lang) == kPrimaryLanguageEnglish; },
  };
  for (const auto& rule : rules) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (rule(static_cast<uint16_t>(entries[i] & 0xFFFF))) return i;
    }
  }
  // Reached only when no rule matches; the list is not empty here.
  return 0;
}

}  // namespace vxa
