// stopvxa: holds the engine's single-instance lock for five minutes, so that
// no vxa engine can start meanwhile. An engine that already runs goes on. No
// command line, no output, exit code 0.

#include <chrono>
#include <thread>

#include "platform/instance_lock.h"

int main() {
  // A failure to take the lock is ignored: the program still waits and ends normally.
  auto lock = vxa::InstanceLock::holdShared();
  std::this_thread::sleep_for(std::chrono::milliseconds(300000));
  return 0;
}
