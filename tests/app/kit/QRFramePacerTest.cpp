// A window painted at most once a frame, offscreen: changes made faster than that are painted
// together a frame after the last paint, none is lost, and paints come no closer than a frame.
#include "kit/QRFramePacer.h"
#include "TestWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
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

// A shown window of one counter, paced at frame milliseconds, once it has painted.
struct PacedWindow {
    QWidget window;
    Counter* counter = new Counter;

    explicit PacedWindow(int frame)
    {
        (new QVBoxLayout(&window))->addWidget(counter);
        window.resize(200, 100);
        new QRFramePacer(&window, frame);
        window.show();
    }

    bool painted() { return waitUntil([&] { return !counter->painted.empty(); }, 5000); }
};

} // namespace

TEST(QRFramePacerTest, ChangesFasterThanAFrameArePaintedTogetherAndTheLastIsPainted)
{
    // A long frame, so that the changes come many to a frame on any machine.
    constexpr int frame = 200;
    PacedWindow paced(frame);
    ASSERT_TRUE(paced.painted());
    Counter* counter = paced.counter;
    // Change the widget 50 times, each change handed to the event loop.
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
    // At most one paint a frame while the changes went on, and the last.
    EXPECT_LE(paints, size_t(2 + changedIn / frame)) << "in " << changedIn << " ms";
    for (size_t i = before + 1; i < counter->paintedAt.size(); ++i)
        EXPECT_GE(counter->paintedAt[i] - counter->paintedAt[i - 1], frame - 20) << "paint " << i;
}

TEST(QRFramePacerTest, AWindowUncoveredIsPaintedAtOnce)
{
    // An exposure is not a change: it is painted at once, inside a frame or not.
    PacedWindow paced(60000);
    ASSERT_TRUE(paced.painted());
    paced.counter->value = 7;
    paced.window.hide();
    paced.window.show();
    EXPECT_TRUE(waitUntil([&] { return paced.counter->painted.back() == 7; }, 5000));
}
