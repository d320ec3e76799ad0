/*
 * Passes on the type that readdir reported, unless tests have switched types off; then every entry
 * reads DT_UNKNOWN, so callers take their stat path.
 */
#include "platform/listed_entry_type.h"

#include <atomic>

namespace vxa {
namespace {

std::atomic<bool> typesUnknown{false};

}  // namespace

unsigned char ListedEntryType(const struct dirent& entry) {
  return typesUnknown.load(std::memory_order_relaxed) ? static_cast<unsigned char>(DT_UNKNOWN) : entry.d_type;
}

void SetListedTypesUnknownForTesting(bool unknown) { typesUnknown.store(unknown); }

}  // namespace vxa
