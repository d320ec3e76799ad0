/*
 * Members are initialized in declaration order, so throttle_ and ctx_ exist before dispatcher_ is
 * given references to them.
 */
#include "server/site_service.h"

namespace vxa {

SiteService::SiteService(SiteStorage& storage, const ServerConfig& config, Clock clock)
    : config_(config),
      throttle_(config),
      ctx_{storage, storage.tickets(), config, std::move(clock)},
      dispatcher_(ctx_, throttle_) {}

}  // namespace vxa
