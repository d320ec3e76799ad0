// The pool of clients that transfers run on side by side: as many pieces of
// work run at once as it has workers, each on a client of its own, and what
// is done with their results runs on the thread that finishes them.
#include "sync/client_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "siteapi/site_api_client.h"

namespace vxa {
namespace {

TEST(ClientPoolTest, WorkRunsSideBySideOnClientsOfItsOwnAndEndsOnTheFinishingThread) {
  SiteApiClient model("127.0.0.1:1", "nimbrel", false, 32);
  ClientPool pool(model, 4);
  ASSERT_EQ(pool.size(), 4u);

  // Each piece waits until all four run at once (never, were they run one
  // after the other).
  std::mutex mutex;
  std::condition_variable allThere;
  int running = 0;
  std::set<const SiteApiClient*> clients;
  std::atomic<int> together{0};
  std::vector<std::thread::id> doneOn;
  for (int i = 0; i < 4; ++i) {
    pool.submit(
        [&](SiteApiClient& client) {
          std::unique_lock<std::mutex> lock(mutex);
          clients.insert(&client);
          ++running;
          allThere.notify_all();
          if (allThere.wait_for(lock, std::chrono::seconds(10), [&] { return running == 4; })) ++together;
        },
        [&] { doneOn.push_back(std::this_thread::get_id()); });
  }
  EXPECT_TRUE(pool.full());
  EXPECT_EQ(pool.busy(), 4u);
  pool.finishAll();
  EXPECT_EQ(pool.busy(), 0u);
  EXPECT_EQ(together.load(), 4) << "the four ran at once";
  EXPECT_EQ(clients.size(), 4u) << "each on a client of its own";
  EXPECT_EQ(clients.count(&model), 0u);
  ASSERT_EQ(doneOn.size(), 4u);
  for (const auto& id : doneOn) EXPECT_EQ(id, std::this_thread::get_id());

  // More work than workers waits for a free one; finish(false) runs only
  // what ended, and never waits.
  std::atomic<int> ran{0};
  int finished = 0;
  for (int i = 0; i < 10; ++i) pool.submit([&](SiteApiClient&) { ++ran; }, [&] { ++finished; });
  size_t runs = 0;
  while (pool.busy() > 0) runs += pool.finish(true);
  EXPECT_EQ(runs, 10u);
  EXPECT_EQ(ran.load(), 10);
  EXPECT_EQ(finished, 10);
  EXPECT_EQ(pool.finish(false), 0u);
}

}  // namespace
}  // namespace vxa
