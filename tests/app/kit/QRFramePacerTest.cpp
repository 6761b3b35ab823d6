// A window painted at most once a frame, offscreen: changes made faster than that are painted
// together a frame after the last paint, none is lost, and paints come no closer than a frame;
// while lines stream in, no more often than the longer streaming frame.
#include "kit/QRFramePacer.h"
#include "TestWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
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

// A shown window of one counter, paced at frame milliseconds (streaming ones while lines
// arrive), once it has painted.
struct PacedWindow {
    QWidget window;
    Counter* counter = new Counter;
    QRFramePacer* pacer = nullptr;

    explicit PacedWindow(int frame, int streaming = QRFramePacer::StreamingFrameMilliseconds,
                         int quiet = QRFramePacer::QuietMilliseconds)
    {
        (new QVBoxLayout(&window))->addWidget(counter);
        window.resize(200, 100);
        pacer = new QRFramePacer(&window, frame, streaming, quiet);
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
    // At most one paint a frame while the changes went on, and the last. (Counted, not timed one by
    // one: a paint that a busy machine delays after its frame began draws nearer to the next.)
    EXPECT_LE(paints, size_t(2 + changedIn / frame)) << "in " << changedIn << " ms";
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

TEST(QRFramePacerTest, WhileLinesStreamInTheWindowPaintsAtTheLongerFrameAndTheLastChangeIsPainted)
{
    constexpr int frame = 20;
    constexpr int streaming = 250;
    // Lines count as stopped only after a pause longer than any this loop makes on a busy machine.
    constexpr int quiet = 500;
    PacedWindow paced(frame, streaming, quiet);
    ASSERT_TRUE(paced.painted());
    Counter* counter = paced.counter;
    EXPECT_EQ(paced.pacer->currentFrameMilliseconds(), frame);
    // Lines arrive with every change for a second: paints come a streaming frame apart.
    const size_t before = counter->painted.size();
    QElapsedTimer changing;
    changing.start();
    int value = 0;
    while (changing.elapsed() < 1000) {
        paced.pacer->linesArrived();
        counter->value = ++value;
        counter->update();
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    const qint64 streamed = counter->clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return counter->painted.back() == value; }, 5000)) << "the last change was never painted";
    ASSERT_GE(counter->painted.size() - before, size_t(2));
    // The paints while the lines came (the last one comes when they stopped): no more than one a
    // streaming frame. Counted rather than timed one by one: a paint the machine delays draws
    // nearer to the next, while the pacer holds the requests to paint a frame apart.
    const qint64 startedAt = counter->paintedAt[before - 1];
    size_t whileStreaming = 0;
    for (size_t i = before; i < counter->paintedAt.size() && counter->paintedAt[i] <= streamed; ++i)
        ++whileStreaming;
    EXPECT_LE(whileStreaming, size_t((streamed - startedAt) / (streaming - 20) + 1))
        << whileStreaming << " paints in " << streamed - startedAt << " ms of streaming lines";
    // Once the lines stopped the frame is the short one again, and a change is painted at once.
    ASSERT_TRUE(waitUntil([&] { return paced.pacer->currentFrameMilliseconds() == frame; }, 5000));
    QThread::msleep(frame);
    counter->value = ++value;
    counter->update();
    EXPECT_TRUE(waitUntil([&] { return counter->painted.back() == value; }, 5000));
}

TEST(QRFramePacerTest, WhenTheLinesStopTheHeldBackPaintComesAtOnceAfterTheStopIsTold)
{
    // A streaming frame far longer than the quiet time: the paint held back for it comes once the
    // lines stopped, not when that frame is over.
    constexpr int frame = 20;
    constexpr int streaming = 60000;
    constexpr int quiet = 50;
    QWidget window;
    Counter* counter = new Counter;
    (new QVBoxLayout(&window))->addWidget(counter);
    window.resize(200, 100);
    QRFramePacer pacer(&window, frame, streaming, quiet);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !counter->painted.empty(); }, 5000));
    // The slots of linesStopped draw the last changes; the paint shows them.
    std::vector<size_t> paintsWhenStopped;
    QObject::connect(&pacer, &QRFramePacer::linesStopped, [&] {
        paintsWhenStopped.push_back(counter->painted.size());
        counter->value = 1000;
        counter->update();
    });
    // Lines arrive with a change, which is held back for the long frame.
    const size_t before = counter->painted.size();
    pacer.linesArrived();
    counter->value = 1;
    counter->update();
    ASSERT_TRUE(waitUntil([&] { return counter->painted.back() == 1000; }, 5000))
        << "the change made when the lines stopped was not painted before the frame was over";
    ASSERT_EQ(paintsWhenStopped.size(), 1u);
    // Told once, before the one paint that shows both changes; the frame is the short one again.
    EXPECT_EQ(paintsWhenStopped[0], before);
    EXPECT_EQ(counter->painted.size(), before + 1);
    EXPECT_EQ(pacer.currentFrameMilliseconds(), frame);
    // Nothing more is told until lines arrive again.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3 * quiet)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(paintsWhenStopped.size(), 1u);
}
