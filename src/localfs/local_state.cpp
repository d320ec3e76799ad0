/*
 * Wires the watcher's events to the sink, its bursts to the queue and its warnings to the error
 * log, and stops the watcher on destruction.
 */
#include "localfs/local_state.h"

namespace vxa {

LocalState::LocalState()
    : queue_(lock_),
      sink_(lock_, suppressed_, queue_),
      watcher_(busy_, [this](FileEvent event) { sink_.handle(std::move(event)); }) {
  watcher_.setBurstHook([this](bool begins) { begins ? queue_.beginBurst() : queue_.endBurst(); });
  watcher_.setWarningSink([this](const std::string& text) {
    sink_.log("Status*Not every folder can be watched for changes|Reason*" + text, true);
  });
}

LocalState::~LocalState() { watcher_.StopWatcher(); }

}  // namespace vxa
