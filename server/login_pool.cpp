#include "server/login_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vxa {

namespace {

// How much nicer than the rest of the server a login thread runs. On Linux
// the nice value is per thread.
constexpr int kNicer = 10;

void lowerThisThreadsPriority() {
  const id_t self = static_cast<id_t>(::gettid());
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, self);
  if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(current + kNicer, 19));
}

}  // namespace

LoginPool::LoginPool(int threads, std::size_t queue) : queue_(std::max<std::size_t>(queue, 1)) {
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int count = threads <= 0 ? cores : std::min(threads, cores);
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

void LoginPool::submit(Job job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return;
  if (job.notBefore > std::chrono::steady_clock::now()) {
    held_.emplace(job.notBefore, std::move(job));
  } else if (ready_.size() >= queue_) {
    lock.unlock();
    job.refuse();
    return;
  } else {
    ready_.push_back(std::move(job));
  }
  lock.unlock();
  // A held job may be due before the time a thread waits for: all look again.
  wake_.notify_all();
}

void LoginPool::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    ready_.clear();
    held_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void LoginPool::work() {
  lowerThisThreadsPriority();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // Held jobs that are due join the queue, or are refused when it is full.
    std::vector<Job> refused;
    const Time now = std::chrono::steady_clock::now();
    while (!held_.empty() && held_.begin()->first <= now) {
      Job job = std::move(held_.begin()->second);
      held_.erase(held_.begin());
      if (ready_.size() >= queue_) {
        refused.push_back(std::move(job));
      } else {
        ready_.push_back(std::move(job));
      }
    }
    if (!refused.empty()) {
      lock.unlock();
      for (Job& job : refused) job.refuse();
      lock.lock();
      continue;
    }
    if (!ready_.empty()) {
      Job job = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      job.run();
      lock.lock();
      continue;
    }
    if (held_.empty()) {
      wake_.wait(lock);
    } else {
      // A copy: the wait reads its time again after another thread may have
      // taken that job.
      const Time until = held_.begin()->first;
      wake_.wait_until(lock, until);
    }
  }
}

}  // namespace vxa
