#pragma once
// Sends the queued local changes, several at a time: each on a worker of a
// ClientPool with a client of its own, in as many rounds as asked (a change
// that failed is tried again in a later round once others went). Changes
// that touch related items keep their queue order (SendOrder); the others
// go side by side.
//
// Every result is recorded on the calling thread: a sent change leaves the
// queue only after its send succeeded and the journal recorded it (its
// removal line is appended to the queue file, made durable with
// "ChangeCount" about once a second); a failed one goes back to its place
// in the queue. The caller makes the queue file durable at the end.
//
// A change that needs the account's word on its own (SendResult::Alone)
// goes back to its place too; no new send starts until the ones under way
// are recorded, and then the next change goes alone. A change that was not
// attempted is put to the user (IgnoreQuestion); after a "no" no new send
// starts in this cycle, and those under way finish.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "localfs/file_event.h"
#include "sync/client_pool.h"
#include "sync/send_file_event.h"
#include "sync/send_order.h"

namespace vxa {

class SiteApiClient;
class SyncSession;

class QueueSender {
 public:
  // Asked on the calling thread for a change that was not attempted (the
  // account or the file did not allow it): true to ignore it and go on,
  // false to stop sending for now (it stays queued).
  using IgnoreQuestion = std::function<bool(const FileEvent&)>;

  // The workers' clients share model's session; the caller holds whatever
  // lock guards model while this is made.
  QueueSender(SyncSession& session, const SiteApiClient& model, std::size_t workers, IgnoreQuestion ignore);

  // True when every change was sent (or ignored).
  bool sendRounds(int rounds);

 private:
  // Hands queued changes that may go now to the free workers.
  void dispatch();
  void ended(uint64_t ticket, const FileEvent& sent, SendResult result);

  SyncSession& session_;
  ClientPool pool_;
  IgnoreQuestion ignore_;
  SendOrder order_;
  // The changes being sent, by queue ticket, with the paths they went with.
  std::map<uint64_t, FileEvent> inFlight_;
  bool progress_ = false;
  bool stopped_ = false;
  // The next change goes alone, once nothing is under way; the ticket of
  // the one going alone while it is under way.
  bool aloneNext_ = false;
  std::optional<uint64_t> goingAlone_;
  std::chrono::steady_clock::time_point recorded_;
};

}  // namespace vxa
