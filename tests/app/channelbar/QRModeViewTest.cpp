// The mode discs and the lag meter, offscreen: the discs' width, where a click lands (a disc, or a
// gap that selects nothing), states beyond the discs; the meter's fill and tip for a lag, its fall
// back to full when no answer comes, the preference that turns it off, and probes of connections
// that are not the current one.
#include "channelbar/QRLagMeterModeView.h"
#include "channelbar/QRModeView.h"
#include "QRContext.h"
#include "QuorPreferences.h"
#include "TestWait.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// A context that says it is connected (or not).
class FakeConnection : public QRContext {
public:
    // The answer is fixed for the object's life, so a test moves between connected and closed by
    // switching to another context.
    explicit FakeConnection(bool connected) : m_connected(connected) {}
    bool isConnected() const override { return m_connected; }
    bool m_connected;
};

// Adds the discs in index order: the lock is 0, then t 1, n 2, s 3, i 4, p 5, m 6, k 7 and l 8.
// The expected indexes and widths below depend on this order and on the count of nine.
QRModeView* channelDiscs(QRModeView* view)
{
    QPixmap lock(13, 13);
    lock.fill(Qt::gray);
    view->addImage(lock, lock);
    for (QChar letter : QStringLiteral("tnsipmkl"))
        view->addDiscWithCharacter(letter);
    return view;
}

} // namespace

TEST(QRModeViewTest, ClicksLandOnDiscsAndNotInTheGapsBetweenThem)
{
    QRModeView view;
    channelDiscs(&view);
    // Nine discs 13 wide: 9 x 13 + 2 x 10.
    EXPECT_EQ(view.modeViewThickness(), 137);
    EXPECT_EQ(view.width(), 137);
    struct Case {
        int x;
        int index;
    };
    // Each disc starts 15 pixels after the one before, 13 of disc and 2 of gap: disc 1 covers 15
    // to 27, and 28 and 29 select nothing. Disc 8 covers 120 to 132, which leaves 133 to 136 as a
    // margin of two gaps.
    const Case cases[] = {{0, 0}, {12, 0}, {13, QRModeView::NotFound}, {14, QRModeView::NotFound}, {15, 1},
                          {27, 1}, {28, QRModeView::NotFound}, {30, 2}, {120, 8}, {132, 8},
                          {133, QRModeView::NotFound}, {136, QRModeView::NotFound}};
    for (const Case& c : cases)
        EXPECT_EQ(view.indexAtX(c.x), c.index) << c.x;

    view.resize(137, 15);
    QSignalSpy clicks(&view, &QRModeView::modeClicked);
    // The view has not been enabled yet, so this click on disc 1 must send no signal; the same
    // click counts once it is enabled.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 7));
    EXPECT_TRUE(clicks.isEmpty()) << "a disabled view takes no clicks";
    view.setEnabled(true);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 7));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 1);
    EXPECT_EQ(view.indexOfClickedMode(), 1);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(29, 7));
    EXPECT_EQ(clicks.size(), 1);
    // A click in a gap sends no signal but still replaces the remembered index, so the earlier 1
    // does not linger.
    EXPECT_EQ(view.indexOfClickedMode(), QRModeView::NotFound);
}

TEST(QRModeViewTest, StatesBeyondTheDiscsReadDarkAndAreNotKept)
{
    QRModeView view;
    channelDiscs(&view);
    view.setModeAtIndex(3, true);
    // With nine discs the last index is 8, so 9 is the first one past the end.
    view.setModeAtIndex(9, true);
    view.setModeAtIndex(-1, true);
    EXPECT_TRUE(view.modeAtIndex(3));
    EXPECT_FALSE(view.modeAtIndex(9));
    EXPECT_FALSE(view.modeAtIndex(-1));
    view.clearModes();
    EXPECT_FALSE(view.modeAtIndex(3));
}

class QRLagMeterTest : public testing::Test {
protected:
    void SetUp() override
    {
        QuorPreferences::sharedPreferences()->setEnableLagMeter(true);
        // The meter asks for the current context through this function, so a test changes
        // connection just by assigning current.
        meter = std::make_unique<QRLagMeterModeView>([this] { return current; });
        channelDiscs(meter.get());
        meter->resize(137, 15);
    }
    // The preferences object is shared and outlives the fixture, so a test that turns the meter
    // off must not leave it off for the next.
    void TearDown() override { QuorPreferences::sharedPreferences()->setEnableLagMeter(true); }

    FakeConnection connected{true};
    FakeConnection other{true};
    FakeConnection closed{false};
    QRContext* current = &connected;
    // Declared last and so destroyed first, while the contexts and the pointer its function reads
    // still exist.
    std::unique_ptr<QRLagMeterModeView> meter;
};

TEST_F(QRLagMeterTest, FillsWithTheLagAndShowsItInTheTip)
{
    EXPECT_EQ(meter->meterWidth(), 0);
    meter->serverLagDidReceive(&connected, 2.5);
    EXPECT_EQ(meter->value(), 2.5);
    // 2.5 of 10 seconds is a quarter: 137 * 0.25 is 34.25, cut to 34, less 1 gives 33.
    EXPECT_EQ(meter->meterWidth(), int(137 * 0.25) - 1);
    EXPECT_TRUE(meter->toolTip().endsWith(QStringLiteral("\nServer Lag: 2.500 secs"))) << meter->toolTip().toStdString();
    meter->serverLagDidReceive(&connected, 12);
    // A lag of 12 is past the full scale, so the fill stops at 137 - 1.
    EXPECT_EQ(meter->meterWidth(), 136);

    // The drawn meter: its colour along the top row, as far as the fill goes.
    meter->serverLagDidReceive(&connected, 5);
    const QImage image = meter->grab().toImage();
    EXPECT_EQ(image.pixelColor(2, 0), QRLagMeterModeView::meterColor());
    // For a lag of 5 the width is int(68.5) - 1 = 67, and column 67 itself is still painted.
    EXPECT_EQ(image.pixelColor(meter->meterWidth(), 0), QRLagMeterModeView::meterColor());
    EXPECT_NE(image.pixelColor(meter->meterWidth() + 3, 0), QRLagMeterModeView::meterColor());
}

TEST_F(QRLagMeterTest, AProbeWithoutAnswerFillsTheMeterAndAnAnswerCancelsThat)
{
    meter->setMaxValue(0.05); // the fall-back waits maxValue seconds
    meter->serverLagDidSend(&connected);
    EXPECT_TRUE(meter->fallBackPending());
    meter->serverLagDidReceive(&connected, 0.01);
    EXPECT_FALSE(meter->fallBackPending());
    // This second probe is left unanswered, so the fall-back runs out after 0.05 seconds and sets
    // the value to the maximum.
    meter->serverLagDidSend(&connected);
    EXPECT_TRUE(waitUntil([&] { return meter->value() == meter->maxValue(); }, 5000));
    // No lag was measured, so the tip carries no lag line even though the meter is full.
    EXPECT_EQ(meter->toolTip(), QRLagMeterModeView::plainToolTip());
}

TEST_F(QRLagMeterTest, OtherConnectionsAreIgnoredAndAClosedOneEmptiesTheMeter)
{
    meter->serverLagDidReceive(&other, 3);
    meter->serverLagDidSend(&other);
    EXPECT_EQ(meter->value(), 0);
    EXPECT_FALSE(meter->fallBackPending());
    // Filled first, so that the 0 at the end shows the meter was emptied and not merely left at
    // its start.
    meter->serverLagDidReceive(&connected, 3);
    current = &closed;
    meter->serverLagDidReceive(&closed, 4);
    EXPECT_EQ(meter->value(), 0);
}

TEST_F(QRLagMeterTest, TurningThePreferenceOffEmptiesTheMeterAndStopsItsUpdates)
{
    meter->serverLagDidReceive(&connected, 3);
    QuorPreferences::sharedPreferences()->setEnableLagMeter(false);
    EXPECT_FALSE(meter->checksLagTime());
    // The value drops inside the preference's setter: no event loop runs between the two lines.
    EXPECT_EQ(meter->value(), 0);
    meter->serverLagDidReceive(&connected, 3);
    EXPECT_EQ(meter->value(), 0);
    QuorPreferences::sharedPreferences()->setEnableLagMeter(true);
    meter->serverLagDidReceive(&connected, 3);
    EXPECT_EQ(meter->value(), 3);
}
