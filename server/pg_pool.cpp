#include "server/pg_pool.h"

#include <chrono>
#include <random>
#include <thread>

namespace vxa {

namespace {
constexpr int kMaxAttempts = 20;
}  // namespace

// A connection taken from the pool for one piece of work, given back when
// the lease ends; a broken connection is dropped and opened anew later.
class PgPool::Lease {
 public:
  Lease(PgPool& pool, std::string& err) : pool_(pool), c_(pool.acquire(err)) {}
  ~Lease() {
    if (c_) pool_.release(std::move(c_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  PgConnection* get() { return c_.get(); }

 private:
  PgPool& pool_;
  std::unique_ptr<PgConnection> c_;
};

bool PgPool::open(const std::string& url, std::size_t size, std::string& err) {
  url_ = url;
  size_ = size == 0 ? 1 : size;
  auto first = std::make_unique<PgConnection>();
  if (!first->open(url, err)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  opened_ = 1;
  idle_.push_back(std::move(first));
  return true;
}

std::unique_ptr<PgConnection> PgPool::acquire(std::string& err) {
  std::unique_lock<std::mutex> lock(mutex_);
  returned_.wait(lock, [&] { return !idle_.empty() || opened_ < size_; });
  if (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    return c;
  }
  ++opened_;
  lock.unlock();
  auto c = std::make_unique<PgConnection>();
  if (c->open(url_, err)) return c;
  lock.lock();
  --opened_;
  returned_.notify_one();
  return nullptr;
}

void PgPool::release(std::unique_ptr<PgConnection> c) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (c->isOpen()) {
    idle_.push_back(std::move(c));
  } else {
    --opened_;
  }
  returned_.notify_one();
}

bool PgPool::direct(const Work& work, std::string& err) {
  Lease lease(*this, err);
  if (lease.get() == nullptr) return false;
  return work(*lease.get(), err);
}

bool PgPool::transact(const Work& work, bool serialisable, std::string& err) {
  thread_local std::minstd_rand jitter(std::random_device{}());
  for (int attempt = 1;; ++attempt) {
    Lease lease(*this, err);
    PgConnection* c = lease.get();
    if (c == nullptr) return false;
    std::string ignored;
    bool ok = c->exec(serialisable ? "BEGIN ISOLATION LEVEL SERIALIZABLE" : "BEGIN", err) &&
              work(*c, err);
    // A failed step leaves its SQLSTATE; a refusal of the work itself (a
    // quota, a name taken) leaves none and is final.
    ok = ok && c->exec("COMMIT", err);
    if (ok) return true;
    const bool again = c->retryable();
    c->exec("ROLLBACK", ignored);
    if (!again || attempt == kMaxAttempts) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++retries_;
    }
    // The transactions that collided start again at different moments.
    std::this_thread::sleep_for(std::chrono::microseconds(jitter() % (500 * attempt) + 100));
  }
}

long PgPool::retries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return retries_;
}

}  // namespace vxa
