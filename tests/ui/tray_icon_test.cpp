// The tray icon's record, its start/stop protocol of the animation thread
// and its tool-tip texts, seen through a recording sink and a clock that
// ticks only when the test says so.

#include "ui/tray_icon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "ui/tray_tool_tip.h"
#include "ui_test_support.h"

namespace vxa {
namespace {

using ::testing::ElementsAre;
using test::waitUntil;

// Records every call as one line: "add <icon> <tip>", "icon <name>",
// "tip <text>", "delete".
class RecordingSink : public IconSink {
 public:
  void addIcon(const IconRecord& r) override { push("add " + name(r.icon) + " " + r.toolTip); }
  void changeIcon(const IconImage* icon) override { push("icon " + name(icon)); }
  void changeToolTip(const std::string& tip) override { push("tip " + tip); }
  void deleteIcon() override { push("delete"); }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  // The names of the icons shown, in order ("add" counts as shown).
  std::vector<std::string> icons() const {
    std::vector<std::string> shown;
    for (const std::string& e : events()) {
      if (e.rfind("icon ", 0) == 0) shown.push_back(e.substr(5));
      if (e.rfind("add ", 0) == 0) shown.push_back(e.substr(4, e.find(' ', 4) - 4));
    }
    return shown;
  }

 private:
  static std::string name(const IconImage* icon) { return icon ? icon->name() : "(empty)"; }
  void push(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// What the test shares with its clocks.
struct ClockControl {
  Event ticks{Event::Reset::Auto};
  std::atomic<long long> interval{-1};  // of the last started clock
  std::atomic<int> stopsSeen{0};
};

// A clock that ticks when the test sets the tick event.
class ManualClock : public IconFrameClock {
 public:
  explicit ManualClock(std::shared_ptr<ClockControl> control) : control_(std::move(control)) {}
  void start(std::chrono::milliseconds interval) override { control_->interval = interval.count(); }
  bool waitTickOrStop(Event& stop) override {
    if (waitAny({&stop, &control_->ticks}) == 1) return true;
    ++control_->stopsSeen;
    return false;
  }

 private:
  std::shared_ptr<ClockControl> control_;
};

std::vector<std::unique_ptr<IconImage>> frames(const std::string& prefix, int n) {
  std::vector<std::unique_ptr<IconImage>> out;
  for (int i = 0; i < n; ++i) out.push_back(std::make_unique<IconImage>(prefix + std::to_string(i)));
  return out;
}

class TrayIconTest : public ::testing::Test {
 protected:
  TrayIcon::ClockFactory manualClocks() {
    return [c = clock_] { return std::make_unique<ManualClock>(c); };
  }
  // One tick, then wait until the animation has shown one more frame.
  void tickAndWait() {
    const size_t before = sink_.count();
    clock_->ticks.set();
    ASSERT_TRUE(waitUntil([&] { return sink_.count() > before; }));
  }
  // Waits until the animation thread has seen a stop request.
  void waitForStop(int stops = 1) {
    ASSERT_TRUE(waitUntil([&] { return clock_->stopsSeen >= stops; }));
  }

  RecordingSink sink_;
  std::shared_ptr<ClockControl> clock_ = std::make_shared<ClockControl>();
};

TEST_F(TrayIconTest, StoppedAnimationFinishesItsCycleOnTheFirstFrame) {
  TrayIcon tray(sink_, manualClocks());
  const int seq = tray.addSequence(frames("f", 4), std::chrono::milliseconds(500), true);
  tray.startSequence(seq);
  EXPECT_EQ(clock_->interval, 125);  // four frames in 500 ms

  tickAndWait();  // frame 0 (the first tick is due at once)
  tickAndWait();  // frame 1
  tickAndWait();  // frame 2

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    tray.stopAnimation();
    stopped = true;
  });
  waitForStop();
  // The stop waits for the cycle to come round to frame 0.
  tickAndWait();  // frame 3
  EXPECT_FALSE(stopped);
  tickAndWait();  // frame 0, then the thread ends
  stopper.join();
  EXPECT_TRUE(stopped);

  // Another tick shows nothing: the animation thread is gone.
  clock_->ticks.set();
  EXPECT_THAT(sink_.icons(), ElementsAre("f0", "f0", "f1", "f2", "f3", "f0"));
}

TEST_F(TrayIconTest, WithoutFinishCycleAStopTakesEffectAtTheNextFrame) {
  TrayIcon tray(sink_, manualClocks());
  const int seq = tray.addSequence(frames("f", 4), std::chrono::milliseconds(400), false);
  tray.startSequence(seq);
  tickAndWait();
  tickAndWait();  // f1 shown, index now 2
  std::thread stopper([&] { tray.stopAnimation(); });
  waitForStop();
  tickAndWait();  // f2 and the end
  stopper.join();
  EXPECT_THAT(sink_.icons(), ElementsAre("f0", "f0", "f1", "f2"));
}

TEST_F(TrayIconTest, ShowingTheIdleIconWaitsForTheAnimationToComeToRest) {
  TrayIcon tray(sink_, manualClocks());
  const int idle = tray.addIcon(std::make_unique<IconImage>("idle"));
  const int seq = tray.addSequence(frames("s", 2), std::chrono::milliseconds(500), true);
  tray.setToolTip("Initializing Sync Engine");
  tray.startSequence(seq);
  tickAndWait();  // s0
  tickAndWait();  // s1

  std::thread shower([&] { tray.showIcon(idle); });
  waitForStop();
  tickAndWait();  // s0: the animation ends on its first frame ...
  shower.join();  // ... and only then is the idle icon shown
  EXPECT_THAT(sink_.events(), ElementsAre("add s0 Initializing Sync Engine", "icon s0", "icon s1", "icon s0",
                                          "icon idle"));
}

TEST_F(TrayIconTest, OnlyOneAnimationRunsAtATime) {
  TrayIcon tray(sink_, manualClocks());
  const int a = tray.addSequence(frames("a", 2), std::chrono::milliseconds(500), true);
  const int b = tray.addSequence(frames("b", 3), std::chrono::milliseconds(300), true);
  tray.startSequence(a);
  tickAndWait();  // a0
  std::thread starter([&] { tray.startSequence(b); });
  waitForStop();
  tickAndWait();  // a1
  tickAndWait();  // a0: a ends, b starts
  starter.join();
  EXPECT_EQ(clock_->interval, 100);
  tickAndWait();  // b0
  tickAndWait();  // b1
  std::thread stopper([&] { tray.stopAnimation(); });
  waitForStop(2);
  tickAndWait();  // b2
  tickAndWait();  // b0, the end
  stopper.join();
  EXPECT_THAT(sink_.icons(), ElementsAre("a0", "a0", "a1", "a0", "b0", "b1", "b2", "b0"));
}

TEST_F(TrayIconTest, DestroyingTheTrayStopsTheAnimationAndRemovesTheIcon) {
  std::atomic<bool> destroyed{false};
  std::thread ticker;
  {
    TrayIcon tray(sink_, manualClocks());
    const int seq = tray.addSequence(frames("f", 2), std::chrono::milliseconds(500), true);
    tray.startSequence(seq);
    tickAndWait();
    // Keep the clock going while the destructor waits for frame 0.
    ticker = std::thread([&] {
      while (!destroyed) {
        clock_->ticks.set();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }  // destroys the tray
  destroyed = true;
  ticker.join();
  const std::vector<std::string> events = sink_.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back(), "delete");
  EXPECT_EQ(events[events.size() - 2], "icon f0");
}

TEST_F(TrayIconTest, TheRealClockAnimatesAndComesToRestOnTheFirstFrame) {
  TrayIcon tray(sink_);  // the steady clock
  const int seq = tray.addSequence(frames("f", 4), std::chrono::milliseconds(40), true);
  tray.startSequence(seq);
  ASSERT_TRUE(waitUntil([&] { return sink_.icons().size() >= 7; }));
  tray.stopAnimation();
  const std::vector<std::string> shown = sink_.icons();
  EXPECT_EQ(shown.back(), "f0");
  // Frames follow each other in order, wrapping round.
  for (size_t i = 2; i < shown.size(); ++i) {
    const int prev = shown[i - 1][1] - '0';
    const int cur = shown[i][1] - '0';
    EXPECT_EQ(cur, (prev + 1) % 4) << "at " << i;
  }
}

TEST_F(TrayIconTest, ToolTipsAreCutAndProgressIsNotStored) {
  TrayIcon tray(sink_, manualClocks());
  const int idle = tray.addIcon(std::make_unique<IconImage>("idle"));
  tray.showProgress(10);  // before the icon exists: nothing to show
  tray.setToolTip(std::string(100, 'x'));
  EXPECT_EQ(tray.toolTip(), std::string(63, 'x'));
  tray.showIcon(idle);
  tray.setToolTip("Synchronizing with Server");
  tray.showProgress(45);
  EXPECT_EQ(tray.toolTip(), "Synchronizing with Server");
  EXPECT_THAT(sink_.events(), ElementsAre("add idle " + std::string(63, 'x'), "tip Synchronizing with Server",
                                          "tip Synchronizing with Server 45%"));
}

TEST_F(TrayIconTest, EmptySequencesAndUnknownIdsAreRefused) {
  TrayIcon tray(sink_, manualClocks());
  EXPECT_EQ(tray.addSequence({}, std::chrono::milliseconds(500), true), -1);
  tray.startSequence(0);
  tray.startSequence(-1);
  tray.showIcon(3);
  EXPECT_TRUE(sink_.events().empty());
}

TEST(TrayToolTipText, CutsAtLimitsWithoutSplittingCharacters) {
  struct Case {
    std::string text;
    size_t limit;
    std::string expected;
  };
  const std::string e = "\xC3\xA9";  // one two-byte character
  const Case cases[] = {
      {std::string(100, 'a'), 63, std::string(63, 'a')},
      {"short", 63, "short"},
      {std::string(62, 'a') + e, 63, std::string(62, 'a')},  // would split the character
      {std::string(61, 'a') + e + "b", 63, std::string(61, 'a') + e},
      {"", 58, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cutText(c.text, c.limit), c.expected) << c.text;
}

TEST(TrayToolTipText, ProgressShowsFiftyEightCharactersABlankAndThePercentage) {
  EXPECT_EQ(trayProgressText("Synchronizing with Server", 45), "Synchronizing with Server 45%");
  const std::string tip = trayToolTipText(std::string(70, 'p'));
  const std::string shown = trayProgressText(tip, 100);
  EXPECT_EQ(shown, std::string(58, 'p') + " 100%");
  EXPECT_LE(shown.size(), kToolTipLength);
}

}  // namespace
}  // namespace vxa
