#pragma once
// The icon sets that the engine registers in its TrayIcon at start: the idle
// icon, the server pass and local-changes animations (each from the settings
// or built in) and the start-up animation (always built in).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/icon_factory.h"
#include "ui/tray_icon.h"

namespace vxa {

// The settings that choose the icons; nullopt when the value is absent.
struct TrayIconSettings {
  std::optional<std::string> idleIcon;          // "IdleIcon"
  std::optional<std::string> serverSyncIcons;   // "ServerSyncIcons"
  std::optional<uint32_t> serverSyncPeriod;     // "ServerSyncIconsPeriod"
  std::optional<std::string> clientSyncIcons;   // "ClientSyncIcons"
  std::optional<uint32_t> clientSyncPeriod;     // "ClientSyncIconsPeriod"
};

inline constexpr std::chrono::milliseconds kDefaultIconPeriod{500};

// The ids that TrayIcon handed out for each set.
struct TrayIconIds {
  int idle = -1;        // single icon
  int serverSync = -1;  // sequence
  int clientSync = -1;  // sequence
  int startup = -1;     // sequence
};

// The file paths of a ";"-separated list, in order; empty pieces are skipped.
std::vector<std::string> splitIconList(const std::string& list);

// Registers the four sets. A list that names no file takes the built-in
// frames; a period that is absent or 0 takes 500 ms. Every sequence finishes
// its cycle when stopped.
TrayIconIds registerTrayIconSets(TrayIcon& tray, IconFactory& factory,
                                 const TrayIconSettings& settings);

}  // namespace vxa
