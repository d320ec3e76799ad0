/*
 * Maps typed setting reads and writes onto single values of one RegistryKey, holding texts as text
 * values and flags and numbers as number values. Every call goes straight to the key, with nothing
 * cached in the store. A read that finds no value returns false and leaves out unchanged. Flags
 * are written as the numbers 0 or 1 and read back through readNumber, so a number stored by hand
 * also reads as a flag.
 */
#include "settings/settings_store.h"

namespace vxa {

SettingsStore::SettingsStore() : key_(RegistryKey::pathFor(kVendorKey, kProductKey)) {}

SettingsStore::SettingsStore(std::string keyFile) : key_(std::move(keyFile)) {}

bool SettingsStore::readText(const std::string& name, std::string& out) const {
  auto v = key_.read(name);
  if (!v) return false;
  // A number value becomes its decimal text, e.g. 300 reads as "300"; a text value is moved out of
  // the local copy that read returned.
  out = v->type == RegistryValue::Type::Number ? std::to_string(v->number) : std::move(v->text);
  return true;
}

bool SettingsStore::readFlag(const std::string& name, bool& out) const {
  uint32_t n = 0;
  if (!readNumber(name, n)) return false;
  // Any non-zero number is true, including a hand-edited text such as "7" that readNumber accepts.
  out = n != 0;
  return true;
}

bool SettingsStore::readNumber(const std::string& name, uint32_t& out) const {
  auto v = key_.read(name);
  if (!v) return false;
  if (v->type == RegistryValue::Type::Number) {
    out = v->number;
    return true;
  }
  // A text value holding a decimal number (hand-edited files) reads as that number.
  const std::string& t = v->text;
  // Ten digits at most keeps stoull from overflowing, and the check below then refuses e.g.
  // "4294967296"; signs, spaces and empty text are refused here.
  if (t.empty() || t.size() > 10 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long n = std::stoull(t);
  if (n > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

bool SettingsStore::exists(const std::string& name) const { return key_.read(name).has_value(); }

bool SettingsStore::writeText(const std::string& name, const std::string& text, bool overwrite) {
  return key_.write(name, RegistryValue::ofText(text), overwrite);
}

bool SettingsStore::writeFlag(const std::string& name, bool flag, bool overwrite) {
  return key_.write(name, RegistryValue::ofNumber(flag ? 1 : 0), overwrite);
}

bool SettingsStore::writeNumber(const std::string& name, uint32_t number, bool overwrite) {
  return key_.write(name, RegistryValue::ofNumber(number), overwrite);
}

void SettingsStore::remove(const std::string& name) { key_.remove(name); }

}  // namespace vxa
