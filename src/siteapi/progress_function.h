#pragma once
// Progress of a transfer: called with a whole percentage as it advances.

#include <functional>

namespace vxa {

using ProgressFunction = std::function<void(int percent)>;

}  // namespace vxa
