/*
 * Checks Event's two reset modes and waitAny: repeated sets on an auto-reset event give one
 * wake-up, a manual one stays set until reset, and waitAny takes the lowest set index in its list,
 * clearing only that event.
 */
#include "platform/event.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace vxa {
namespace {

using namespace std::chrono_literals;

TEST(Event, AutoResetCollapsesRequestsAndManualResetStaysSet) {
  Event autoEv(Event::Reset::Auto);
  for (int i = 0; i < 10; ++i) autoEv.set();
  EXPECT_TRUE(autoEv.wait(0ms));
  EXPECT_FALSE(autoEv.wait(0ms)) << "ten requests give exactly one wake-up";

  Event manual(Event::Reset::Manual, true);
  EXPECT_TRUE(manual.wait(0ms));
  EXPECT_TRUE(manual.wait(0ms));
  manual.reset();
  EXPECT_FALSE(manual.wait(10ms));
}

TEST(Event, WaitAnyHonoursPriorityAndConsumesOnlyTheWinner) {
  Event tick(Event::Reset::Auto), sync(Event::Reset::Auto), stop(Event::Reset::Auto);
  sync.set();
  stop.set();
  tick.set();
  std::vector<Event*> all{&tick, &sync, &stop};
  // With all three set, each call returns the lowest index still set, so tick wins though it was
  // set last; -1 comes once none is left.
  EXPECT_EQ(waitAny(all, 0ms), 0);
  EXPECT_EQ(waitAny(all, 0ms), 1);
  EXPECT_EQ(waitAny(all, 0ms), 2);
  EXPECT_EQ(waitAny(all, 0ms), -1);
}

TEST(Event, WaitAnyWakesWhenAnotherThreadSets) {
  Event a(Event::Reset::Auto), b(Event::Reset::Auto);
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    b.set();
  });
  EXPECT_EQ(waitAny({&a, &b}), 1);
  setter.join();
  // The wake-up used up b's auto-reset signal.
  EXPECT_FALSE(b.isSet());
}

}  // namespace
}  // namespace vxa
