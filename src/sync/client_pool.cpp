/*
 * Runs jobs on worker threads, each serving with its own sibling client. submit() queues work for
 * the serve() loops, and each worker pushes its job's done onto ended_. finish() on the caller's
 * thread drains ended_ and runs those callbacks, keeping busy_ as the count of jobs still owed a
 * done.
 */
#include "sync/client_pool.h"

#include <algorithm>

#include "siteapi/site_api_client.h"

namespace vxa {

ClientPool::ClientPool(const SiteApiClient& model, std::size_t workers) {
  workers = std::max<std::size_t>(workers, 1);
  for (std::size_t i = 0; i < workers; ++i) clients_.push_back(model.sibling());
  for (auto& client : clients_) threads_.emplace_back([this, c = client.get()] { serve(*c); });
}

ClientPool::~ClientPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    waiting_.clear();
  }
  wake_.notify_all();
  threads_.clear();  // joins
}

void ClientPool::serve(SiteApiClient& client) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
      // Closing takes precedence over queued jobs, so a closing pool starts no new work.
      if (closing_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    job.work(client);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_.push_back(std::move(job.done));
    }
    jobEnded_.notify_one();
  }
}

void ClientPool::submit(Work work, Done done) {
  ++busy_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(Job{std::move(work), std::move(done)});
  }
  wake_.notify_one();
}

std::size_t ClientPool::finish(bool wait) {
  std::deque<Done> ended;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits only while work is out, so finish(true) with nothing submitted returns 0 at once.
    if (wait && busy_ > 0) jobEnded_.wait(lock, [this] { return !ended_.empty(); });
    ended.swap(ended_);
  }
  for (Done& done : ended) {
    --busy_;
    if (done) done();
  }
  return ended.size();
}

void ClientPool::finishAll() {
  while (busy_ > 0) finish(true);
}

}  // namespace vxa
