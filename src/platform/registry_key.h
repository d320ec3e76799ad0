#pragma once
// The settings key of the current user: typed values (text or 32-bit number)
// in one human-readable file under $XDG_CONFIG_HOME. Every operation opens the
// file, works and closes it again, as a registry key is opened per call.
// Writes are atomic (temporary file, fsync, rename) and serialised between
// threads and processes with flock on a companion lock file. The file has mode
// 0600 because it holds the encoded password. Value names compare without
// regard to case, as registry value names do.
//
// File format, one value per line ("#" starts a comment line):
//   Name = "text with \\ \" \n \r \t and \xHH escapes"
//   Name = dword:12345
// A line that cannot be read is skipped (every other value still reads); the
// next write first appends such lines to "<file>.bad-lines-<seconds>", says
// which on standard error, and then writes the file without them. Nothing
// that was in the file is lost.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vxa {

struct RegistryValue {
  enum class Type { Text, Number };
  Type type = Type::Text;
  std::string text;
  uint32_t number = 0;

  static RegistryValue ofText(std::string t) { return {Type::Text, std::move(t), 0}; }
  static RegistryValue ofNumber(uint32_t n) { return {Type::Number, {}, n}; }
  bool operator==(const RegistryValue&) const = default;
};

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

using RegistryValues = std::map<std::string, RegistryValue, CaseInsensitiveLess>;

// What was said on standard error about settings lines that could not be
// read (one text per file and occasion) since the last call, so that the
// engine can put it in its activity log once that is open.
std::vector<std::string> TakeSettingsProblems();

class RegistryKey {
 public:
  // The key file for a vendor and product: configHome()/<vendor>/<product>.conf
  static std::string pathFor(const std::string& vendor, const std::string& product);

  explicit RegistryKey(std::string filePath);

  const std::string& filePath() const { return path_; }

  // The value, or nothing when it (or the file) does not exist.
  std::optional<RegistryValue> read(const std::string& name) const;
  // Writes the value; with overwrite false an existing value is kept (and
  // true returned).
  // Creates the file and its folder when missing. False on failure, or when
  // the name is empty or holds "=", a line end or a "#" at its start.
  bool write(const std::string& name, const RegistryValue& value, bool overwrite = true);
  // Deletes the value. False when it did not exist or the file could not be written.
  bool remove(const std::string& name);
  // All values (empty when the file is missing or unreadable).
  RegistryValues readAll() const;

  // Serialisation of the file format, exposed for tests.
  static std::string format(const RegistryValues& values);
  // Reads every line it can into out; false when some line could not be
  // read: err then names each ("line N: why"; "; " between them) and
  // badLines receives their text.
  static bool parse(const std::string& text, RegistryValues& out, std::string* err,
                    std::vector<std::string>* badLines = nullptr);

 private:
  enum class Load { Ok, Missing, BadLines };
  Load load(RegistryValues& out, std::string* err, std::vector<std::string>* badLines = nullptr) const;
  template <typename Change>
  bool modify(Change&& change);

  std::string path_;
};

}  // namespace vxa
