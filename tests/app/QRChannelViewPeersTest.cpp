// The message view of the real program under Xvfb, with ngircd and irssi: long lines wrap under
// the hanging indent (the screenshot is kept), a click on a web address opens it through the
// desktop (an xdg-open stand-in records it), and a selection of three lines reaches the X11
// clipboard as "[time] nick: text" lines.
#include "IrssiPeer.h"
#include "Peers.h"
#include "QuorRun.h"
#include "TestWait.h"
#include "views/GutterOnScreen.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QRChannelViewPeersTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        if (Peers::findProgram(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xclip is not installed";
        server = Peers::startNgircd({}, &why);
        ASSERT_TRUE(server) << why.toStdString();
        irssi = IrssiPeer::start(server->port(), QStringLiteral("irssi"), &why);
        ASSERT_TRUE(irssi) << why.toStdString();
        ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
        // The desktop's opener, standing in: it writes down what it was asked to open.
        ASSERT_TRUE(bin.isValid());
        opened = bin.filePath(QStringLiteral("opened"));
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    }
    void TearDown() override { qputenv("PATH", path); }

    QString clipboard(const QString& selection) const
    {
        const QString file = bin.filePath(QStringLiteral("clip"));
        quor.runInEnvironment(QStringLiteral("sh"),
                              {QStringLiteral("-c"), QStringLiteral("xclip -o -selection %1 > '%2'").arg(selection, file)});
        QFile out(file);
        return out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()) : QString();
    }

    QuorRun quor;
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;
    QTemporaryDir bin;
    QString opened;
    QByteArray path;
};

} // namespace

TEST_F(QRChannelViewPeersTest, WrappedLinesALinkClickAndACopyOfThreeLines)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("-!- quor [")); },
                          30000));
    // The channel's own lines (synchronised ...) come first; the view is then quiet.
    QThread::msleep(3000);

    QString longLine;
    for (int i = 1; longLine.size() < 330; ++i)
        longLine += QStringLiteral("word%1 ").arg(i);
    irssi->type(QStringLiteral("/msg #quor ") + longLine.trimmed());
    irssi->type(QStringLiteral("/me waves with a \x03" "4red\x03 hand"));
    irssi->type(QStringLiteral("/notice #quor a notice to the channel"));
    irssi->type(QStringLiteral("/msg #quor first of three"));
    irssi->type(QStringLiteral("/msg #quor second of three"));
    irssi->type(QStringLiteral("/msg #quor https://example.org/quor-link"));
    ASSERT_TRUE(waitUntil(
        [&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("example.org/quor-link")); },
        60000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString() << irssi->screen().toStdString();
    QThread::msleep(1500);
    const QString shot = quor.screenshot(QStringLiteral("channel-view"));
    ASSERT_FALSE(shot.isEmpty());
    const Gutter gutter = findGutter(QImage(shot));
    ASSERT_GE(gutter.stamps.size(), 3u) << "no time stamps found in " << shot.toStdString();
    const int messageX = gutter.right + 1 + 75 + 13;

    // The last line is the address: a click on it opens it through the desktop.
    const auto [linkTop, linkBottom] = gutter.stamps.back();
    const QString x = QString::number(messageX + 30);
    const QString y = QString::number((linkTop + linkBottom) / 2);
    quor.xdotool({QStringLiteral("mousemove"), x, y});
    QThread::msleep(300);
    quor.xdotool({QStringLiteral("mousemove"), QString::number(messageX + 32), y});
    QThread::msleep(300);
    quor.screenshot(QStringLiteral("link-hovered"));
    quor.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(opened); }, 10000))
        << quor.output().toStdString() << " gutter " << gutter.left << "-" << gutter.right << " x " << gutter.top << "-"
        << gutter.bottom << " click " << x.toStdString() << "," << y.toStdString();
    QFile record(opened);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(record.readAll()).trimmed(), QStringLiteral("https://example.org/quor-link"));

    // A drag from the start of "first of three" to the end of the address, then Ctrl+C.
    const auto [firstTop, firstBottom] = gutter.stamps[gutter.stamps.size() - 3];
    quor.xdotool({QStringLiteral("mousemove"), QString::number(gutter.right + 3), QString::number(firstTop + 1)});
    quor.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    quor.xdotool({QStringLiteral("mousemove"), QString::number(messageX + 200), QString::number((firstTop + linkBottom) / 2)});
    quor.xdotool({QStringLiteral("mousemove"), QString::number(messageX + 400), QString::number(linkBottom + 1)});
    quor.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    quor.key(QStringLiteral("ctrl+c"));
    QThread::msleep(500);
    const QRegularExpression copied(QStringLiteral("^\\[\\d\\d:\\d\\d\\] irssi: first of three\n"
                                                   "\\[\\d\\d:\\d\\d\\] irssi: second of three\n"
                                                   "\\[\\d\\d:\\d\\d\\] irssi: https://example.org/quor-link$"));
    const QString text = clipboard(QStringLiteral("clipboard"));
    EXPECT_TRUE(copied.match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(copied.match(clipboard(QStringLiteral("primary"))).hasMatch());

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// The numbers of the "scroll line N" lines in text, in order.
static std::vector<int> scrollLineNumbers(const QString& text)
{
    std::vector<int> numbers;
    static const QRegularExpression number(QStringLiteral("scroll line (\\d+)"));
    for (auto match = number.globalMatch(text); match.hasNext();)
        numbers.push_back(match.next().captured(1).toInt());
    return numbers;
}

TEST_F(QRChannelViewPeersTest, ADragPastTheTopEdgeScrollsAndCopiesLinesThatWereOutOfView)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("ShowFavorites"), false},
                                       // Two hundred lines at once are a flood: show them all.
                                       {QStringLiteral("FloodProtection"), false}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("-!- quor [")); },
                          30000));
    QThread::msleep(3000);
    irssi->type(QStringLiteral("/exec -o seq -f 'scroll line %g' 1 200"));
    ASSERT_TRUE(waitUntil(
        [&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("scroll line 200")); }, 60000))
        << irssi->screen().toStdString();
    QThread::msleep(1500);
    Gutter gutter = findGutter(QImage(quor.screenshot(QStringLiteral("scroll-before"))));
    ASSERT_GE(gutter.stamps.size(), 6u);
    const int messageX = gutter.right + 1 + 75 + 13;
    // Past the end of the short lines: a press there takes its line whole.
    const QString textX = QString::number(messageX + 200);

    // Five notches of the wheel up over the text.
    quor.xdotool({QStringLiteral("mousemove"), QString::number(messageX + 100),
                  QString::number((gutter.top + gutter.bottom) / 2)});
    quor.xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("5"), QStringLiteral("--delay"),
                  QStringLiteral("150"), QStringLiteral("4")});
    QThread::msleep(1000);
    gutter = findGutter(QImage(quor.screenshot(QStringLiteral("scroll-wheeled"))));
    ASSERT_GE(gutter.stamps.size(), 6u);

    // What is in view now: a selection from the second line in view to the last, copied.
    quor.xdotool({QStringLiteral("mousemove"), QString::number(gutter.right + 3), QString::number(gutter.stamps[1].first + 1)});
    quor.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    quor.xdotool({QStringLiteral("mousemove"), QString::number(messageX + 200), QString::number(gutter.stamps.back().second)});
    quor.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    quor.key(QStringLiteral("ctrl+c"));
    QThread::msleep(500);
    const std::vector<int> inView = scrollLineNumbers(clipboard(QStringLiteral("clipboard")));
    ASSERT_GE(inView.size(), 4u);
    EXPECT_LT(inView.back(), 200) << "the wheel scrolled up";

    // A drag from the last line but one to above the view's top edge, held there while the view
    // scrolls, then Ctrl+C.
    const auto [pressTop, pressBottom] = gutter.stamps[gutter.stamps.size() - 2];
    quor.xdotool({QStringLiteral("mousemove"), textX, QString::number((pressTop + pressBottom) / 2)});
    quor.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    quor.xdotool({QStringLiteral("mousemove"), textX, QString::number((gutter.top + gutter.bottom) / 2)});
    quor.xdotool({QStringLiteral("mousemove"), textX, QString::number(gutter.top - 12)});
    QThread::msleep(2000);
    quor.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    quor.key(QStringLiteral("ctrl+c"));
    QThread::msleep(500);
    const QString copied = clipboard(QStringLiteral("clipboard"));
    const std::vector<int> numbers = scrollLineNumbers(copied);
    ASSERT_GE(numbers.size(), inView.size()) << copied.toStdString();
    EXPECT_LT(numbers.front(), inView.front() - 5) << "lines out of view at the start were copied\n"
                                                   << copied.toStdString();
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << copied.toStdString();
    // The selection ends in the line where the drag began: the last line but one in view.
    EXPECT_EQ(numbers.back(), inView[inView.size() - 2]) << copied.toStdString();
    // The view and its gutter after the scroll.
    EXPECT_FALSE(quor.screenshot(QStringLiteral("scroll-dragged")).isEmpty());

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// Two messages that wrap to about six rows each among short ones: Ctrl+Home, and the wheel from
// the bottom, bring the channel's first line to the top of the view, whole; a click on its time
// stamp copies the same line that leads a copy of everything.
TEST_F(QRChannelViewPeersTest, TheFirstLineIsReachedPastLongWrappedMessages)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("ShowFavorites"), false},
                                       {QStringLiteral("FloodProtection"), false}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("-!- quor [")); },
                          30000));
    QThread::msleep(3000);
    QString longText;
    for (int i = 1; longText.size() < 440; ++i)
        longText += QStringLiteral("wrapped%1 ").arg(i);
    irssi->type(QStringLiteral("/msg #quor first message"));
    irssi->type(QStringLiteral("/msg #quor ") + longText.trimmed());
    for (int i = 1; i <= 3; ++i)
        irssi->type(QStringLiteral("/msg #quor middle %1").arg(i));
    irssi->type(QStringLiteral("/msg #quor ") + longText.trimmed());
    irssi->type(QStringLiteral("/exec -o seq -f 'tail line %g' 1 40"));
    ASSERT_TRUE(waitUntil(
        [&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("tail line 40")); }, 60000))
        << irssi->screen().toStdString();
    QThread::msleep(1500);
    Gutter gutter = findGutter(QImage(quor.screenshot(QStringLiteral("long-lines-bottom"))));
    ASSERT_GE(gutter.stamps.size(), 6u);
    const int messageX = gutter.right + 1 + 75 + 13;
    const QString middleY = QString::number((gutter.top + gutter.bottom) / 2);

    // The whole text as copied: its first line is the channel's first.
    quor.xdotool({QStringLiteral("mousemove"), QString::number(messageX + 150), middleY});
    quor.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    quor.key(QStringLiteral("ctrl+a"));
    quor.key(QStringLiteral("ctrl+c"));
    QThread::msleep(500);
    const QString all = clipboard(QStringLiteral("clipboard"));
    ASSERT_TRUE(all.contains(QStringLiteral("tail line 40"))) << all.toStdString();
    const QString firstLine = all.section(QLatin1Char('\n'), 0, 0).trimmed();
    ASSERT_FALSE(firstLine.contains(QStringLiteral("first message"))) << "the channel's own lines come first";

    // The line at the top of the view, copied by a click on its time stamp.
    const auto topLine = [&](const QString& shot) {
        gutter = findGutter(QImage(quor.screenshot(shot)));
        if (gutter.stamps.empty())
            return QString();
        const auto [top, bottom] = gutter.stamps.front();
        EXPECT_GT(top, gutter.top) << "the top line's time stamp is cut";
        quor.xdotool({QStringLiteral("mousemove"), QString::number(gutter.left + 3), QString::number((top + bottom) / 2)});
        quor.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(500);
        return clipboard(QStringLiteral("clipboard")).trimmed();
    };
    quor.xdotool({QStringLiteral("mousemove"), QString::number(messageX + 150), middleY});
    quor.key(QStringLiteral("ctrl+Home"));
    QThread::msleep(500);
    EXPECT_EQ(topLine(QStringLiteral("long-lines-ctrl-home")), firstLine);

    // From the bottom, the wheel alone.
    quor.xdotool({QStringLiteral("mousemove"), QString::number(messageX + 150), middleY});
    quor.key(QStringLiteral("ctrl+End"));
    quor.xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("40"), QStringLiteral("--delay"),
                  QStringLiteral("40"), QStringLiteral("4")});
    QThread::msleep(800);
    EXPECT_EQ(topLine(QStringLiteral("long-lines-wheeled")), firstLine);

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
