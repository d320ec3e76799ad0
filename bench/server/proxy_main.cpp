// The round-robin TCP proxy of the server tests as a program, for the
// multi-instance benchmark: it prints "listening on 127.0.0.1:PORT" and
// hands each connection to the next of the given ports until SIGTERM.
//
// Usage: server_round_robin_proxy PORT...

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "round_robin_proxy.h"

int main(int argc, char** argv) {
  std::vector<int> ports;
  for (int i = 1; i < argc; ++i) ports.push_back(std::atoi(argv[i]));
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  vxa::test::RoundRobinProxy proxy;
  if (ports.empty() || !proxy.start(ports)) {
    std::fprintf(stderr, "usage: %s PORT...\n", argv[0]);
    return 2;
  }
  std::printf("listening on 127.0.0.1:%d\n", proxy.port());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  proxy.stop();
  return 0;
}
