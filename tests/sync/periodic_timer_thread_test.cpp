#include "engine/periodic_timer_thread.h"
#include "settings/sync_period.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vxa {
namespace {

using namespace std::chrono_literals;

TEST(SyncPeriodTest, SettingGivesThePeriod) {
  struct Case {
    std::optional<uint32_t> setting;
    std::chrono::seconds period;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 300s},
                                         {0, 0s},
                                         {30, 120s},
                                         {60, 120s},
                                         {119, 120s},
                                         {120, 120s},
                                         {7200, 7200s}}) {
    EXPECT_EQ(SyncPeriodFromSetting(c.setting), c.period)
        << (c.setting ? std::to_string(*c.setting) : "absent");
  }
}

TEST(PeriodicTimerThreadTest, FiresTheTickOnceTheDueTimeHasPassed) {
  WaitableTimer timer;
  Event tick(Event::Reset::Auto);
  const auto before = WaitableTimer::Clock::now();
  PeriodicTimerThread thread(50ms, tick, timer);
  ASSERT_TRUE(tick.wait(10s));
  EXPECT_GE(WaitableTimer::Clock::now() - before, 50ms);
}

// Several threads wait for one due time (one per finished cycle); the engine
// takes each tick at once. One due time must give one tick, never two.
TEST(PeriodicTimerThreadTest, OneDueTimeGivesOneTickHoweverManyThreadsWait) {
  for (int trial = 0; trial < 40; ++trial) {
    WaitableTimer timer;
    Event tick(Event::Reset::Auto);
    std::atomic<int> ticks{0};
    std::atomic<bool> stop{false};
    std::thread engine([&] {
      while (!stop) {
        if (tick.wait(5ms)) ++ticks;
      }
    });
    {
      std::vector<std::unique_ptr<PeriodicTimerThread>> threads;
      for (int i = 0; i < 4; ++i) threads.push_back(std::make_unique<PeriodicTimerThread>(20ms, tick, timer));
      for (const auto& t : threads) {
        while (!t->finished()) std::this_thread::sleep_for(1ms);
      }
    }
    std::this_thread::sleep_for(20ms);
    stop = true;
    engine.join();
    ASSERT_EQ(ticks.load(), 1) << "trial " << trial;
  }
}

TEST(PeriodicTimerThreadTest, ZeroPeriodStartsNothing) {
  WaitableTimer timer;
  Event tick(Event::Reset::Auto);
  PeriodicTimerThread thread(0ms, tick, timer);
  EXPECT_TRUE(thread.finished());
  EXPECT_FALSE(timer.dueTime().has_value());
}

// A later thread moves the one due time: the earlier waiter does not fire at
// its own due time but with the later one.
TEST(PeriodicTimerThreadTest, ALaterStartMovesTheOneDueTime) {
  WaitableTimer timer;
  Event tick(Event::Reset::Auto);
  auto first = std::make_unique<PeriodicTimerThread>(100ms, tick, timer);
  // Wait until the first thread has set its due time, then move it.
  while (!timer.dueTime()) std::this_thread::yield();
  const auto firstDue = *timer.dueTime();
  PeriodicTimerThread second(600ms, tick, timer);
  while (timer.dueTime() == firstDue) std::this_thread::yield();
  const auto secondDue = *timer.dueTime();
  ASSERT_GT(secondDue, firstDue);

  ASSERT_TRUE(tick.wait(10s));
  EXPECT_GE(WaitableTimer::Clock::now(), secondDue);
  // The earlier waiter ended with the moved due time too, not before it.
  while (!first->finished()) std::this_thread::yield();
}

TEST(PeriodicTimerThreadTest, DestroyingAWaitingThreadSetsNoTick) {
  WaitableTimer timer;
  Event tick(Event::Reset::Auto);
  { PeriodicTimerThread thread(std::chrono::hours(1), tick, timer); }
  EXPECT_FALSE(tick.isSet());
}

}  // namespace
}  // namespace vxa
