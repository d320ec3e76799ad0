// Which frames and periods the engine's icon sets get from the settings.

#include "ui/tray_icon_sets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace vxa {
namespace {

using ::testing::ElementsAre;

// Names icons after where they came from: "file:<path>" or "<set>-<i>".
class FakeFactory : public IconFactory {
 public:
  std::unique_ptr<IconImage> loadFile(const std::string& path) override {
    loaded.push_back(path);
    return std::make_unique<IconImage>("file:" + path);
  }
  std::vector<std::unique_ptr<IconImage>> builtIn(BuiltInIconSet set) override {
    static const char* names[] = {"idle", "server", "client", "startup"};
    const int count = set == BuiltInIconSet::Idle ? 1 : set == BuiltInIconSet::Startup ? 2 : 4;
    std::vector<std::unique_ptr<IconImage>> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(std::make_unique<IconImage>(std::string(names[static_cast<int>(set)]) + "-" + std::to_string(i)));
    }
    return out;
  }
  std::vector<std::string> loaded;
};

// Remembers the last icon shown.
class LastIconSink : public IconSink {
 public:
  void addIcon(const IconRecord& r) override { set(r.icon); }
  void changeIcon(const IconImage* icon) override { set(icon); }
  void changeToolTip(const std::string&) override {}
  void deleteIcon() override {}
  std::string last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  void set(const IconImage* icon) {
    std::lock_guard lock(mutex_);
    last_ = icon ? icon->name() : "(empty)";
  }
  std::mutex mutex_;
  std::string last_;
};

// Ticks once, then waits for the stop, then ticks freely so that the
// animation comes to rest at once; remembers the interval it was given.
class StopWaitingClock : public IconFrameClock {
 public:
  explicit StopWaitingClock(long long* interval) : interval_(interval) {}
  void start(std::chrono::milliseconds interval) override { *interval_ = interval.count(); }
  bool waitTickOrStop(Event& stop) override {
    if (calls_++ == 0) return true;
    if (stopped_) return true;
    stop.wait();
    stopped_ = true;
    return false;
  }

 private:
  long long* interval_;
  int calls_ = 0;
  bool stopped_ = false;
};

// What one animation shows when it comes to rest, and its frame interval.
struct Seen {
  std::string first;
  long long interval = -1;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.first << " every " << s.interval; }

struct Registered {
  std::vector<std::string> loaded;
  std::string idle;
  Seen server, client, startup;
};

// Registers the sets and looks at each one through the tray.
Registered registerWith(const TrayIconSettings& settings) {
  FakeFactory factory;
  LastIconSink sink;
  long long interval = -1;
  Registered r;
  {
    TrayIcon tray(sink, [&] { return std::make_unique<StopWaitingClock>(&interval); });
    const TrayIconIds ids = registerTrayIconSets(tray, factory, settings);
    tray.showIcon(ids.idle);
    r.idle = sink.last();
    auto look = [&](int sequence) {
      tray.startSequence(sequence);
      tray.stopAnimation();
      return Seen{sink.last(), interval};
    };
    r.server = look(ids.serverSync);
    r.client = look(ids.clientSync);
    r.startup = look(ids.startup);
  }
  r.loaded = factory.loaded;
  return r;
}

TEST(TrayIconSets, WithoutSettingsEverySetIsBuiltInAtHalfASecondPerCycle) {
  const Registered r = registerWith({});
  EXPECT_TRUE(r.loaded.empty());
  EXPECT_EQ(r.idle, "idle-0");
  EXPECT_EQ(r.server, (Seen{"server-0", 125}));  // 500 ms over four frames
  EXPECT_EQ(r.client, (Seen{"client-0", 125}));
  EXPECT_EQ(r.startup, (Seen{"startup-0", 250}));
}

TEST(TrayIconSets, ListedFilesAreLoadedInOrderWithTheirPeriods) {
  TrayIconSettings s;
  s.idleIcon = "/icons/idle.ico";
  s.serverSyncIcons = "/a.ico;;/b.ico;/c.ico";
  s.serverSyncPeriod = 900;
  s.clientSyncIcons = "/d.ico;/e.ico";
  s.clientSyncPeriod = 0;  // no period: the default
  const Registered r = registerWith(s);
  EXPECT_THAT(r.loaded, ElementsAre("/icons/idle.ico", "/a.ico", "/b.ico", "/c.ico", "/d.ico", "/e.ico"));
  EXPECT_EQ(r.idle, "file:/icons/idle.ico");
  EXPECT_EQ(r.server, (Seen{"file:/a.ico", 300}));  // 900 ms over three frames
  EXPECT_EQ(r.client, (Seen{"file:/d.ico", 250}));
}

TEST(TrayIconSets, AListThatNamesNoFileTakesTheBuiltInFrames) {
  TrayIconSettings s;
  s.serverSyncIcons = ";;";
  s.clientSyncIcons = "";
  const Registered r = registerWith(s);
  EXPECT_TRUE(r.loaded.empty());
  EXPECT_EQ(r.server.first, "server-0");
  EXPECT_EQ(r.client.first, "client-0");
}

TEST(TrayIconSets, SplitsListsAtSemicolons) {
  EXPECT_THAT(splitIconList("a;b"), ElementsAre("a", "b"));
  EXPECT_THAT(splitIconList(";x;;y;"), ElementsAre("x", "y"));
  EXPECT_TRUE(splitIconList("").empty());
  EXPECT_THAT(splitIconList("/with space/i.ico"), ElementsAre("/with space/i.ico"));
}

}  // namespace
}  // namespace vxa
