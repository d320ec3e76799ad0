// Fuzzes the init.roo reader (InitialSettingsFile) with any bytes as the
// file, asking for every name the engine reads from it. Checks that a
// value found is trimmed and holds neither "=" nor a line end.

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/initial_settings_file.h"
#include "fuzz_support.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vxa;
  static fuzz::MemoryFile file;
  file.replace(fuzz::asText(data, size));
  const InitialSettingsFile init(file.path());

  for (const char* name : {"LoginID", "Password", "URL", "SiteName", "RootDir", "MachineID",
                           "CAFile", "", "="}) {
    std::string value = "unchanged";
    if (!init.readText(name, value)) {
      FUZZ_CHECK(value == "unchanged");
      continue;
    }
    FUZZ_CHECK(value.find_first_of("=\n") == std::string::npos);
    FUZZ_CHECK(value.empty() || (!isSpace(value.front()) && !isSpace(value.back())));
  }
  for (const char* name : {"Encryption", "AutoSync"}) {
    bool flag = false;
    init.readFlag(name, flag);
  }
  return 0;
}
