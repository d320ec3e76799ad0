// The link control: colours as the pointer comes and goes and after a
// visit, its target and text when one of them is missing, the failure box,
// and fitting itself to its text.

#include "ui/qt/hyperlink_control.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <atomic>
#include <chrono>
#include <future>

#include "qt_test_fixture.h"

namespace vxa {
namespace {

class HyperlinkControlTest : public test::QtUiTest {
 protected:
  void SetUp() override {
    QtUiTest::SetUp();
    // Each control made below gets parent_ as its parent widget, and the tests keep only raw
    // pointers to them.
    parent_ = std::make_unique<QWidget>();
    parent_->resize(400, 120);
  }
  HyperlinkControl* make(const QString& text, const QString& url) {
    auto* link = new HyperlinkControl(text, url, parent_.get());
    // Opening goes through the fixture's recordOpen, so no program runs and opened() lists the
    // targets. Failure messages go into errors_.
    link->setOpener([this](const std::string& target) { return recordOpen(target); });
    link->setErrorReporter([this](const QString& message) { errors_.push_back(message); });
    return link;
  }
  static void enter(QWidget* w) {
    // The enter event is sent straight to the widget at local point (2, 2), so hover is tested
    // without moving a real pointer.
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(w, &event);
  }
  static void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
  }

  std::unique_ptr<QWidget> parent_;
  std::vector<QString> errors_;
};

TEST_F(HyperlinkControlTest, ColoursFollowThePointerAndTheVisit) {
  HyperlinkControl* link = make("Create a New Account", "https://service.example/new");
  parent_->show();
  // Unvisited text is (0, 0, 238), visited text is (85, 26, 139), and the hover colour is the
  // palette's highlight.
  const QColor unvisited(0, 0, 238);
  const QColor visited(85, 26, 139);
  const QColor hover = QApplication::palette().color(QPalette::Highlight);
  // If the highlight equalled the unvisited colour, the hover checks below could not fail, so the
  // test stops here.
  ASSERT_NE(hover, unvisited);
  EXPECT_EQ(link->currentTextColor(), unvisited);
  enter(link);
  EXPECT_TRUE(link->isOver());
  EXPECT_EQ(link->currentTextColor(), hover);
  leave(link);
  EXPECT_EQ(link->currentTextColor(), unvisited);

  QTest::mouseClick(link, Qt::LeftButton);
  // The visited state is set only once the opener reports success, so the test polls.
  ASSERT_TRUE(test::waitUntil([&] { return link->isVisited(); }));
  EXPECT_EQ(opened(), std::vector<std::string>{"https://service.example/new"});
  // Leaving first takes the control out of hover before the visited colour is read.
  leave(link);
  EXPECT_EQ(link->currentTextColor(), visited);
  enter(link);
  // The hover colour takes precedence over the visited colour.
  EXPECT_EQ(link->currentTextColor(), hover);
  leave(link);
  EXPECT_EQ(link->currentTextColor(), visited);
}

TEST_F(HyperlinkControlTest, AFailedOpenReportsTheReasonAndStaysUnvisited) {
  // recordOpen fails with 31 in this test, and that code's text follows the fixed prefix in the
  // single reported message.
  openResult_ = 31;
  HyperlinkControl* link = make("Help", "https://help.example/");
  parent_->show();
  QTest::mouseClick(link, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !errors_.empty(); }));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0],
            "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
  EXPECT_FALSE(link->isVisited());
  leave(link);
  // After a failed open the control keeps its unvisited colour.
  EXPECT_EQ(link->currentTextColor(), QColor(0, 0, 238));
}

// The opener may wait seconds for the desktop's verdict (an opener that runs
// the browser in the foreground): the click returns at once, the interface
// goes on, and the link turns visited when the verdict comes.
TEST_F(HyperlinkControlTest, AnOpenerThatTakesItsTimeDoesNotHoldTheInterface) {
  // The promise lets the test hold the opener until it chooses to release it. The shared future is
  // copied into the opener, while the flags are shared by reference.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started{false}, finished{false};
  HyperlinkControl* link = make("Help", "https://help.example/");
  link->setOpener([&, released](const std::string&) {
    started = true;
    // The 20-second bound keeps the opener from waiting forever if the promise is never set.
    released.wait_for(std::chrono::seconds(20));
    finished = true;
    // With this result the link turns visited below.
    return 33;
  });
  parent_->show();
  QTest::mouseClick(link, Qt::LeftButton);
  // started becomes true after mouseClick has already returned, so the opener runs apart from the
  // test's thread.
  ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
  // Back in the interface while the opener still waits.
  EXPECT_FALSE(finished.load());
  EXPECT_FALSE(link->isVisited());
  release.set_value();
  ASSERT_TRUE(test::waitUntil([&] { return link->isVisited(); }));
  EXPECT_TRUE(finished.load());
}

TEST_F(HyperlinkControlTest, TextAndTargetStandInForEachOther) {
  // With no URL the text serves as the target. With no text the URL is shown as both the text and
  // the tooltip.
  HyperlinkControl* noUrl = make("http://example.test/self", "");
  HyperlinkControl* noText = make("", "https://example.test/target");
  EXPECT_EQ(noText->text(), "https://example.test/target");
  EXPECT_EQ(noText->toolTip(), "https://example.test/target");
  parent_->show();
  QTest::mouseClick(noUrl, Qt::LeftButton);
  EXPECT_EQ(waitForOpened(1), std::vector<std::string>{"http://example.test/self"});

  // setURL also changes the tooltip to the new target.
  noUrl->setURL("https://example.test/changed");
  EXPECT_EQ(noUrl->toolTip(), "https://example.test/changed");
  EXPECT_EQ(noUrl->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(noUrl->font().underline());
  noUrl->setUnderline(false);
  EXPECT_FALSE(noUrl->font().underline());
}

TEST_F(HyperlinkControlTest, ResizesToItsTextKeepingTheEdgeOfItsAlignment) {
  struct Case {
    Qt::Alignment alignment;
    const char* edge;
    // The expected left edge for a text of width w in (50, 10, 300, 40).
    std::function<int(int w)> left;
  };
  // Worked for the rectangle (50, 10, 300, 40): right alignment keeps the right edge at 50 + 300 =
  // 350, left alignment keeps 50, and centring puts the text (300 - w) / 2 in from 50.
  const Case cases[] = {{Qt::AlignRight | Qt::AlignTop, "right", [](int w) { return 350 - w; }},
                        {Qt::AlignLeft | Qt::AlignTop, "left", [](int) { return 50; }},
                        {Qt::AlignHCenter | Qt::AlignTop, "centre", [](int w) { return 50 + (300 - w) / 2; }}};
  for (const Case& c : cases) {
    HyperlinkControl* link = make("x", "https://example.test/");
    link->setAlignment(c.alignment);
    link->setGeometry(50, 10, 300, 40);
    // Setting the text after the geometry shrinks the width to the text and the height to the
    // font's line height, with the top staying at 10.
    link->setLinkText("Request Assistance");
    const QRect g = link->geometry();
    const int textWidth = link->fontMetrics().size(Qt::TextSingleLine, "Request Assistance").width();
    EXPECT_EQ(g.width(), textWidth) << c.edge;
    EXPECT_LT(g.width(), 300) << c.edge;
    EXPECT_EQ(g.top(), 10) << c.edge;
    EXPECT_EQ(g.height(), link->fontMetrics().height()) << c.edge;
    EXPECT_EQ(g.left(), c.left(textWidth)) << c.edge;
  }
  // Without adjusting, the control keeps its size.
  HyperlinkControl* fixed = make("x", "https://example.test/");
  // With adjusting turned off, a new text leaves the geometry exactly as set.
  fixed->setAdjustToText(false);
  fixed->setGeometry(50, 10, 300, 40);
  fixed->setLinkText("Request Assistance");
  EXPECT_EQ(fixed->geometry(), QRect(50, 10, 300, 40));
}

}  // namespace
}  // namespace vxa
