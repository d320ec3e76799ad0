#pragma once
// Small configuration values kept in the database beside the metadata, such
// as the server's RSA key, which every server process sharing the database
// must use alike.

#include <string>

namespace vxa {

class ConfigStore {
 public:
  virtual ~ConfigStore() = default;

  // Value of a configuration key, or false when it is not set.
  virtual bool readConfig(const std::string& key, std::string& value) = 0;
  // Stores value under key unless the key already holds one; value then
  // becomes the stored one. Safe against a second process doing the same.
  virtual bool initConfig(const std::string& key, std::string& value, std::string& err) = 0;
};

}  // namespace vxa
