#pragma once
// All persistent settings of vxa: one value per call in the key
// "Software\Corvane Networks\Nimbrel Sync Engine" of the current user, which
// this platform keeps in a RegistryKey file. The store keeps no state: every
// operation opens the key, works and closes it, so a value written anywhere
// is seen by the next read everywhere. Construct one wherever settings are
// needed.

#include <cstdint>
#include <string>

#include "platform/registry_key.h"

namespace vxa {

inline constexpr const char* kVendorKey = "Corvane Networks";
inline constexpr const char* kProductKey = "Nimbrel Sync Engine";

class SettingsStore {
 public:
  // The key of the current user (RegistryKey::pathFor(vendor, product)).
  SettingsStore();
  // A key in another file (tests).
  explicit SettingsStore(std::string keyFile);

  // True and the text when the value exists; false and out untouched
  // otherwise. A number value reads as its decimal text. Texts of any length
  // and any bytes (UTF-8 paths and names) read back whole, as written.
  bool readText(const std::string& name, std::string& out) const;
  // True and (number != 0) when the value exists.
  bool readFlag(const std::string& name, bool& out) const;
  // True and the number when the value exists as a number.
  bool readNumber(const std::string& name, uint32_t& out) const;
  // True when the value exists, whatever its type.
  bool exists(const std::string& name) const;

  // Writes only when overwrite is true or the value does not exist yet.
  // Failures are not reported beyond the result.
  bool writeText(const std::string& name, const std::string& text, bool overwrite = true);
  bool writeFlag(const std::string& name, bool flag, bool overwrite = true);
  bool writeNumber(const std::string& name, uint32_t number, bool overwrite = true);
  void remove(const std::string& name);

 private:
  RegistryKey key_;
};

}  // namespace vxa
