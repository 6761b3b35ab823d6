// The real program under Xvfb paints its main window into a shared-memory buffer (MIT-SHM): a
// window made smaller by more than a quarter of its area gets a buffer of its new size, instead
// of keeping every page of the larger one it was painted in, and the window is painted again
// in it; a window grown past its buffer gets a larger one.
#include "QuorRun.h"
#include "TestWait.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The bytes of the X server's shared-memory buffers the process pid maps (memfd segments).
qint64 windowBuffersMapped(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression segment(QStringLiteral("^([0-9a-f]+)-([0-9a-f]+) .*memfd:"),
                                            QRegularExpression::MultilineOption);
    qint64 bytes = 0;
    for (const QRegularExpressionMatch& m : segment.globalMatch(QString::fromLatin1(maps.readAll())))
        bytes += m.captured(2).toLongLong(nullptr, 16) - m.captured(1).toLongLong(nullptr, 16);
    return bytes;
}

// What a buffer of a window of that size maps: four bytes a pixel, whole pages.
qint64 bufferFor(const QSize& size)
{
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    return (bytes + 4095) / 4096 * 4096;
}

std::optional<ShownWidget> mainWindow(const QuorRun& quor)
{
    for (const ShownWidget& widget : quor.widgets()) {
        if (widget.className == QStringLiteral("QMainWindow"))
            return widget;
    }
    return std::nullopt;
}

TEST(QuorWindowBufferTest, TheMainWindowsBufferFollowsItsSizeWhenItShrinksByMoreThanAQuarter)
{
    QuorRun quor;
    QString why;
    if (!quor.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    // A frame of its own, the favourites drawer closed: the window shows at that size.
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("QuorMainWindow"), QStringLiteral("0 0 1000 700")},
                                       {QStringLiteral("ShowFavorites"), false}}));
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    std::optional<ShownWidget> window;
    ASSERT_TRUE(waitUntil([&] { return (window = mainWindow(quor)).has_value() && !window->windowId.isEmpty(); }, 20000));
    const QSize shown = window->rect.size();
    if (!waitUntil([&] { return windowBuffersMapped(quor.pid()) > 0; }, 20000))
        GTEST_SKIP() << "the X server gives no shared-memory buffers";
    ASSERT_TRUE(waitUntil([&] { return windowBuffersMapped(quor.pid()) == bufferFor(shown); }, 20000))
        << windowBuffersMapped(quor.pid()) << " bytes mapped for a window of " << shown.width() << "x"
        << shown.height();

    struct Step {
        QSize size;
        const char* what;
    };
    // 70% and then 50% of the first area, and back above it.
    const Step steps[] = {{{840, 583}, "made a little smaller than three quarters"},
                          {{700, 500}, "made smaller again"},
                          {{1100, 720}, "grown past its buffer"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The buffer is made when the window is painted at its new size (the size is set again,
        // which is harmless, should the program not have taken it).
        EXPECT_TRUE(quor.repeatUntil(QStringLiteral("the window's new size"), [&] {
            quor.xdotool({QStringLiteral("windowsize"), window->windowId, QString::number(step.size.width()),
                          QString::number(step.size.height())});
        }, [&] { return windowBuffersMapped(quor.pid()) == bufferFor(step.size); }))
            << windowBuffersMapped(quor.pid()) << " bytes mapped, " << bufferFor(step.size) << " expected";
    }
    EXPECT_TRUE(quor.isRunning()) << quor.output().toStdString();
}

} // namespace
