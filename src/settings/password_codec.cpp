#include "settings/password_codec.h"

#include <cstdio>

namespace vxa {

std::optional<std::string> encodePassword(const std::string& password) {
  std::string out;
  out.reserve(password.size() * 3);
  for (size_t i = 0; i < password.size(); ++i) {
    const signed char c = static_cast<signed char>(password[i]);
    if (c < 0) return std::nullopt;
    const int v = c ^ static_cast<int>(65 + i);
    // The key grows with the position: from position 63 on a value can reach
    // three digits and beyond 999 it could not be stored in a group.
    if (v < 0 || v > 999) return std::nullopt;
    char group[8];
    std::snprintf(group, sizeof group, "%03d", v);
    out += group;
  }
  return out;
}

std::string decodePassword(const std::string& stored) {
  if (stored.size() % 3 != 0 || stored.find_first_not_of("0123456789") != std::string::npos) return {};
  std::string out;
  for (size_t g = 0; g * 3 < stored.size(); ++g) {
    const int v = std::stoi(stored.substr(g * 3, 3));
    out += static_cast<char>((v & 0xFF) ^ ((65 + g) & 0xFF));
  }
  return out;
}

}  // namespace vxa
