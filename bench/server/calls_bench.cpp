// Small RPC calls per second against a running vxa-server (or anything in
// front of several): CLIENTS threads each make CALLS getNode calls, one
// connection per call as the engine makes them. Used by
// run_multi_instance.sh.
//
// Usage: server_calls_bench PORT LOGIN PASSWORD [CLIENTS] [CALLS]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_http.h"
#include "server/servlet_router.h"

using namespace vxa::bench;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PORT LOGIN PASSWORD [CLIENTS] [CALLS]\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int clients = argc > 4 ? std::atoi(argv[4]) : 8;
  const int calls = argc > 5 ? std::atoi(argv[5]) : 1000;
  const BenchSession session = logIn(port, argv[2], argv[3]);
  if (session.top.empty()) {
    std::fprintf(stderr, "cannot log in on port %d\n", port);
    return 1;
  }
  const std::string getNode = request("getNode", "GetNodeRequestObject",
                                      session.member + memberText("fid", "java.lang.Integer", session.top));
  const double rate = callsPerSecond(clients, calls, [&](int, int) {
    return valueOf(post(port, vxa::kRpcServletPath, getNode), "message").empty();
  });
  std::printf("%.0f\n", rate);
  return 0;
}
