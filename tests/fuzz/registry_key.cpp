// Fuzzes the settings key file reader (RegistryKey::parse) with any bytes
// as the file. Checks that a file it reads is written back (format) as a
// file that reads as the same values (also what was read around bad lines),
// and that a refusal names its lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/registry_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vxa;
  const std::string text(reinterpret_cast<const char*>(data), size);

  RegistryValues values;
  std::string err;
  std::vector<std::string> badLines;
  if (!RegistryKey::parse(text, values, &err, &badLines)) {
    FUZZ_CHECK(err.compare(0, 5, "line ") == 0);
    FUZZ_CHECK(!badLines.empty());
  }
  // Whatever was read (all of it, or the lines that could be) writes back
  // as the same values.
  const std::string written = RegistryKey::format(values);
  RegistryValues again;
  std::string againErr;
  FUZZ_CHECK(RegistryKey::parse(written, again, &againErr));
  FUZZ_CHECK(again.size() == values.size());
  auto a = values.begin();
  for (auto b = again.begin(); b != again.end(); ++a, ++b) {
    FUZZ_CHECK(a->first == b->first);
    FUZZ_CHECK(a->second == b->second);
  }
  // Formatting is stable: the file written from what was read back is the same.
  FUZZ_CHECK(RegistryKey::format(again) == written);
  return 0;
}
