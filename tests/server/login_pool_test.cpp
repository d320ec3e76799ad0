// The login threads: a job held until later waits without a thread, a full
// queue refuses at once, and there are never more threads than cores.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/login_pool.h"

namespace vxa::test {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the jobs did, in order, and a gate that holds the first job.
struct Record {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  bool open = false;

  void add(const std::string& event) {
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back(event);
    changed.notify_all();
  }
  bool waitForCount(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= n; });
  }
  void waitOpen() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
  }
  void openGate() {
    std::lock_guard<std::mutex> guard(mutex);
    open = true;
    changed.notify_all();
  }
};

LoginPool::Job job(Record& r, const std::string& name, Steady::time_point notBefore = Steady::now()) {
  return {notBefore, [&r, name] { r.add("ran " + name); }, [&r, name] { r.add("refused " + name); }};
}

TEST(LoginPool, AHeldJobWaitsWithoutAThreadAndRunsNoSoonerThanItsTime) {
  LoginPool pool(1, 8);
  Record r;
  const Steady::time_point due = Steady::now() + milliseconds(300);
  Steady::time_point ranAt;
  pool.submit({due, [&] {
                 ranAt = Steady::now();
                 r.add("ran held");
               },
               [&] { r.add("refused held"); }});
  pool.submit(job(r, "now"));
  ASSERT_TRUE(r.waitForCount(2));
  EXPECT_EQ(r.events, (std::vector<std::string>{"ran now", "ran held"}));
  EXPECT_GE(ranAt, due);
}

TEST(LoginPool, AFullQueueRefusesAtOnceAndRunsTheRestInOrder) {
  LoginPool pool(1, 2);
  Record r;
  pool.submit({Steady::now(), [&] {
                 r.add("ran blocker");
                 r.waitOpen();
               },
               [&] { r.add("refused blocker"); }});
  ASSERT_TRUE(r.waitForCount(1));
  pool.submit(job(r, "a"));
  pool.submit(job(r, "b"));
  pool.submit(job(r, "c"));
  // Refused on this thread, before submit returned.
  {
    std::lock_guard<std::mutex> guard(r.mutex);
    EXPECT_EQ(r.events, (std::vector<std::string>{"ran blocker", "refused c"}));
  }
  // A held job that falls due while the queue is full is refused too.
  const Steady::time_point due = Steady::now() + milliseconds(50);
  pool.submit(job(r, "late", due));
  std::this_thread::sleep_until(due + milliseconds(20));
  r.openGate();
  ASSERT_TRUE(r.waitForCount(5));
  EXPECT_EQ(r.events, (std::vector<std::string>{"ran blocker", "refused c", "refused late", "ran a", "ran b"}));
}

TEST(LoginPool, NeverMoreThreadsThanCores) {
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  EXPECT_EQ(LoginPool(0, 4).threads(), cores);
  EXPECT_EQ(LoginPool(cores + 100, 4).threads(), cores);
  EXPECT_EQ(LoginPool(1, 4).threads(), 1);
}

}  // namespace
}  // namespace vxa::test
