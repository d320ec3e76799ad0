#pragma once
// A listening TCP socket on 127.0.0.1, for the benchmarks' helper servers.

#include "platform/unique_fd.h"

namespace vxa::bench {

// Listens on 127.0.0.1:port (0: any free port) with room for backlog
// waiting connections; boundPort receives the port taken. An empty
// descriptor when the socket could not listen.
UniqueFd ListenOnLoopback(int port, int backlog, int& boundPort);

}  // namespace vxa::bench
