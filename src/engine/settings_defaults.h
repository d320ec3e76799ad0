#pragma once
// The defaults procedure: fills missing settings at start-up. The legal notice
// is rewritten every time; every other default only fills a missing value.
// Personal values (login, password, home folder, log switch, sync interval)
// are written only on a first install, that is, when keepPersonal is false.

#include <functional>
#include <string>

#include "settings/settings_store.h"

namespace vxa {

// The service host the defaults point at: the local vxa-server of the README.
inline constexpr const char* kDefaultServiceHost = "127.0.0.1:8630";
// The maker's web host (documentation, status page, About link).
inline constexpr const char* kMakerWebHost = "www.corvane.example";

struct DefaultsEnvironment {
  std::string installDir;    // folder of the running program
  std::string documentsDir;  // the user's documents folder (not created)
  // Creates and customises a new home folder.
  std::function<void(const std::string& homeDir)> customiseHomeFolder;
};

void applyDefaultSettings(SettingsStore& store, bool keepPersonal, const DefaultsEnvironment& env);

// Start-up's rule: keep personal values when "DocumentationURL" exists, or as
// the one-shot "EngineUpdated" says (which is deleted); the procedure runs
// when keeping personal values or when "RootDir" is missing.
void loadDefaultsAtStartup(SettingsStore& store, const DefaultsEnvironment& env);

}  // namespace vxa
