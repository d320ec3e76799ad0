#pragma once
// The period of the periodic sync cycle, from the "Synchronize" setting.

#include <chrono>
#include <cstdint>
#include <optional>

namespace vxa {

class SettingsStore;

// 300 s when the setting is absent, none (0) for 0, otherwise the value
// raised to at least 120 s.
std::chrono::seconds SyncPeriodFromSetting(std::optional<uint32_t> seconds);

// The period in force for the stored settings.
std::chrono::seconds SyncPeriodInForce(const SettingsStore& settings);

}  // namespace vxa
