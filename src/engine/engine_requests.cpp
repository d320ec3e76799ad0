/*
 * Hands out the one EngineRequests object, built on first call.
 */
#include "engine/engine_requests.h"

namespace vxa {

EngineRequests& engineRequests() {
  static EngineRequests requests;
  return requests;
}

}  // namespace vxa
