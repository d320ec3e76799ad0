/*
 * Supplies the default clock: std::time read as whole seconds.
 */
#include "server/server_config.h"

#include <ctime>

namespace vxa {

int64_t systemClock() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace vxa
