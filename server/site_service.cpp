#include "server/site_service.h"

namespace vxa {

SiteService::SiteService(SiteStorage& storage, const ServerConfig& config, Clock clock)
    : config_(config),
      tickets_(config.ticketSeconds),
      throttle_(config),
      ctx_{storage, tickets_, config, std::move(clock)},
      dispatcher_(ctx_, throttle_) {}

}  // namespace vxa
