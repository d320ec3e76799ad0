#pragma once
// A few threads, each with a site API client of its own that shares the
// login session of a model client, on which transfers run side by side.
// Work is handed in with what to do once it is done; that runs on the
// thread that calls finish(), so results are recorded on one thread (the
// engine's), one at a time, in the order the work ends.
//
// The clients are made when the pool is, from the model's session as it is
// then; a pool lives for one batch of transfers (a round of sends, a pass).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vxa {

class SiteApiClient;

class ClientPool {
 public:
  using Work = std::function<void(SiteApiClient&)>;
  using Done = std::function<void()>;

  // workers threads (at least one), each with a client like model.
  ClientPool(const SiteApiClient& model, std::size_t workers);
  // Waits for the work under way; what finish() did not run is dropped.
  ~ClientPool();
  ClientPool(const ClientPool&) = delete;
  ClientPool& operator=(const ClientPool&) = delete;

  std::size_t size() const { return clients_.size(); }
  // Work handed in whose done has not run yet.
  std::size_t busy() const { return busy_; }
  bool full() const { return busy_ >= size(); }
  // Runs work on the next free worker; done runs in a later finish().
  void submit(Work work, Done done);
  // Runs the done of every work that ended; with wait, first waits until
  // some work ended (when any is under way). The number run.
  std::size_t finish(bool wait);
  // Runs finish() until no work is under way.
  void finishAll();

 private:
  struct Job {
    Work work;
    Done done;
  };
  void serve(SiteApiClient& client);

  std::vector<std::unique_ptr<SiteApiClient>> clients_;
  std::mutex mutex_;
  std::condition_variable wake_;   // a job was handed in, or the pool closes
  std::condition_variable jobEnded_;  // a job ended
  std::deque<Job> waiting_;
  std::deque<Done> ended_;
  bool closing_ = false;
  std::size_t busy_ = 0;  // only touched by the finishing thread
  std::vector<std::jthread> threads_;
};

}  // namespace vxa
