#pragma once
// The process-wide request events of the engine: "sync" (one sync cycle) and
// "stop". They are auto-reset, so requests that arrive during a cycle
// collapse into one. Start-up sets them for its own command-line flags, the
// control socket sets them for other vxa processes, the tray sets them for
// the user's menu choices; only the engine's main loop waits on them.

#include "platform/event.h"

namespace vxa {

struct EngineRequests {
  Event sync{Event::Reset::Auto};
  Event stop{Event::Reset::Auto};
  // A desktop session end (SIGTERM on this platform): the engine stops with
  // the reason "Windows shutting down".
  Event sessionEnd{Event::Reset::Manual};
};

EngineRequests& engineRequests();

}  // namespace vxa
