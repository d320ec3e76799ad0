/*
 * Turns the stored "Synchronize" number into the sync period; an absent or non-numeric value takes
 * the 300 s default.
 */
#include "settings/sync_period.h"

#include <algorithm>

#include "settings/settings_store.h"

namespace vxa {

std::chrono::seconds SyncPeriodFromSetting(std::optional<uint32_t> seconds) {
  if (!seconds) return std::chrono::seconds(300);
  if (*seconds == 0) return std::chrono::seconds(0);
  // Example: a stored 30 becomes 120 s, while 600 stays 600 s.
  return std::chrono::seconds(std::max<uint32_t>(*seconds, 120));
}

std::chrono::seconds SyncPeriodInForce(const SettingsStore& settings) {
  uint32_t seconds = 0;
  const bool present = settings.readNumber("Synchronize", seconds);
  return SyncPeriodFromSetting(present ? std::optional<uint32_t>(seconds) : std::nullopt);
}

}  // namespace vxa
