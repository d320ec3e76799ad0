/*
 * Runs the sending rounds. dispatch hands the changes SendOrder lets go to free pool workers, and
 * each finished send returns through ended, which releases or removes its queue ticket and sets
 * the flags dispatch reads next.
 */
#include "sync/queue_sender.h"

#include <memory>

#include "localfs/file_event_queue.h"
#include "localfs/local_state.h"
#include "siteapi/site_api_client.h"
#include "sync/sync_session.h"

namespace vxa {
namespace {

constexpr auto kRecordEvery = std::chrono::seconds(1);

}  // namespace

QueueSender::QueueSender(SyncSession& session, const SiteApiClient& model, std::size_t workers,
                         IgnoreQuestion ignore)
    : session_(session),
      pool_(model, workers),
      ignore_(std::move(ignore)),
      recorded_(std::chrono::steady_clock::now()) {}

// Another round follows only when some change failed and this round removed at least one; a round
// with failures but no progress ends the loop.
bool QueueSender::sendRounds(int rounds) {
  for (int round = 0; round < rounds; ++round) {
    order_.nextRound();
    progress_ = false;
    for (;;) {
      // Waits for a batch to finish, then fills the freed workers again; once stopped, nothing new
      // starts and the loop only drains.
      if (!stopped_) dispatch();
      if (pool_.busy() == 0) break;
      pool_.finish(true);
    }
    if (stopped_) return false;
    if (!order_.anyFailed() || !progress_) break;
  }
  return !order_.anyFailed();
}

void QueueSender::dispatch() {
  FileEventQueue& queue = session_.local().queue();
  using Pick = FileEventQueue::Pick;
  while (!pool_.full()) {
    if (goingAlone_ || (aloneNext_ && pool_.busy() > 0)) return;
    order_.begin();
    // The order is rebuilt from the changes in flight before every take, so a related change is
    // passed over while one is being sent.
    for (const auto& [ticket, event] : inFlight_) order_.beingSent(event);
    FileEvent event;
    const auto ticket = queue.take(event, [this](const FileEvent& e, bool inFlight) {
      if (inFlight) {
        order_.beingSent(e);
        return Pick::Pass;
      }
      return order_.mayGo(e) ? Pick::Take : Pick::Pass;
    });
    if (!ticket) return;
    inFlight_[*ticket] = event;
    session_.account.sendStarts();
    // Shared by the worker and the completion; it reads Failed unless the send wrote a result.
    auto result = std::make_shared<SendResult>(SendResult::Failed);
    pool_.submit([this, event, result](SiteApiClient& client) { *result = SendFileEvent(event, session_, client); },
                 [this, t = *ticket, event, result] { ended(t, event, *result); });
    if (aloneNext_) {
      aloneNext_ = false;
      goingAlone_ = *ticket;
      return;  // the others follow once it is done
    }
  }
}

void QueueSender::ended(uint64_t ticket, const FileEvent& sent, SendResult result) {
  inFlight_.erase(ticket);
  session_.account.sendEnds();
  if (goingAlone_ == ticket) goingAlone_.reset();
  FileEventQueue& queue = session_.local().queue();
  if (result == SendResult::Alone) {
    queue.release(ticket);
    aloneNext_ = true;
    return;
  }
  if (result == SendResult::Failed) {
    // Stays queued, in its place; what depends on it waits too.
    queue.release(ticket);
    order_.failed(sent);
    return;
  }
  if (result == SendResult::NotAttempted) {
    // After a stop, later changes that were not attempted stay queued and the user is not asked
    // again.
    if (stopped_ || !ignore_(sent)) {
      queue.release(ticket);
      stopped_ = true;
      return;
    }
    IgnoreFileEvent(sent, session_);
  }
  queue.remove(ticket);
  queue.flush(false);
  const auto now = std::chrono::steady_clock::now();
  if (now - recorded_ >= kRecordEvery) {
    queue.flush(true);
    queue.writeChangeCount();
    recorded_ = now;
  }
  progress_ = true;
}

}  // namespace vxa
