#pragma once
// The threads that check passwords. A login costs a deliberately slow hash,
// so logins run here, apart from the worker pool that answers the calls of
// open sessions: on at most one thread per core, each at a lower scheduling
// priority than the rest of the server, so that a crowd of logins neither
// queues ahead of those calls nor takes the processor from them.
//
// A job may be held until a given time (a throttled login); it waits
// without a thread. At most `queue` due jobs wait for a thread; a job that
// finds the queue full is refused at once: its refuse function runs instead
// of its run function, on the thread that found the queue full. One of the
// two runs for every job submitted, unless the pool stops first.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vxa {

class LoginPool {
 public:
  using Time = std::chrono::steady_clock::time_point;

  struct Job {
    Time notBefore;
    std::function<void()> run;
    std::function<void()> refuse;
  };

  // threads: 0 or more than the cores means one per core.
  LoginPool(int threads, std::size_t queue);
  ~LoginPool() { stop(); }
  LoginPool(const LoginPool&) = delete;
  LoginPool& operator=(const LoginPool&) = delete;

  void submit(Job job);
  // Lets running jobs finish, drops the waiting ones, joins the threads.
  void stop();
  int threads() const { return static_cast<int>(threads_.size()); }

 private:
  void work();

  const std::size_t queue_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> ready_;               // guarded by mutex_
  std::multimap<Time, Job> held_;       // guarded by mutex_
  bool stopping_ = false;               // guarded by mutex_
  std::vector<std::thread> threads_;
};

}  // namespace vxa
