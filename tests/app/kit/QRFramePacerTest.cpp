// A window painted at most once a frame, offscreen: changes made faster than that are painted
// together a frame after the last paint, none is lost, and paints come no closer than a frame.
#include "kit/QRFramePacer.h"
#include "TestWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Paints the last value it was given and notes when.
class Counter : public QWidget {
public:
    int value = 0;
    std::vector<int> painted;
    std::vector<qint64> paintedAt;
    QElapsedTimer clock;

    Counter() { clock.start(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), value % 2 ? Qt::black : Qt::white);
        painted.push_back(value);
        paintedAt.push_back(clock.elapsed());
    }
};

} // namespace

TEST(QRFramePacerTest, ChangesFasterThanAFrameArePaintedTogetherAndTheLastIsPainted)
{
    // A long frame, so that the machine's pace cannot make the changes slower than it.
    constexpr int frame = 200;
    QWidget window;
    auto* counter = new Counter;
    (new QVBoxLayout(&window))->addWidget(counter);
    window.resize(200, 100);
    new QRFramePacer(&window, frame);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !counter->painted.empty(); }, 5000));
    // Let the frame of the first paint end, then change the widget 50 times, each change
    // handed to the event loop, faster than any frame.
    QTest::qWait(frame + 20);
    const size_t before = counter->painted.size();
    QElapsedTimer changing;
    changing.start();
    for (int i = 1; i <= 50; ++i) {
        counter->value = i;
        counter->update();
        QCoreApplication::processEvents();
    }
    const qint64 changedIn = changing.elapsed();
    ASSERT_TRUE(waitUntil([&] { return counter->painted.back() == 50; }, 5000)) << "the last change was never painted";
    const size_t paints = counter->painted.size() - before;
    // One paint at once, then one a frame at most while the changes went on, and the last.
    EXPECT_LE(paints, size_t(2 + changedIn / frame)) << "in " << changedIn << " ms";
    for (size_t i = before + 1; i < counter->paintedAt.size(); ++i)
        EXPECT_GE(counter->paintedAt[i] - counter->paintedAt[i - 1], frame - 20) << "paint " << i;
}

TEST(QRFramePacerTest, AWindowUncoveredIsPaintedAtOnce)
{
    // An exposure is not a change: it is painted at once, inside a frame or not.
    constexpr int frame = 60000;
    QWidget window;
    auto* counter = new Counter;
    (new QVBoxLayout(&window))->addWidget(counter);
    window.resize(200, 100);
    new QRFramePacer(&window, frame);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !counter->painted.empty(); }, 5000));
    counter->value = 7;
    window.hide();
    window.show();
    EXPECT_TRUE(waitUntil([&] { return counter->painted.back() == 7; }, 5000));
}
