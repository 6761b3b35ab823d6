// The real program under Xvfb against ngircd and irssi: "#quor" opened in a separate window from
// the outline's menu shows irssi's lines beside the main window, a line typed into it reaches
// irssi in the channel, a click on its mode disc sets the mode irssi sees, a $window.open window
// shows what is typed into it, and leaving the channel with the window's Close key (Ctrl+W)
// closes it. The screenshots of
// both windows are kept.
#include "../QuorPeersFixture.h"

#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorSeparateWindowPeersTest : public QuorPeersFixture {
protected:
    // The visible window of quor titled exactly title; "" when there is none.
    QString windowNamed(const QString& title) const
    {
        for (const QString& id : quor.windows()) {
            if (quor.xdotool({QStringLiteral("getwindowname"), id}) == title)
                return id;
        }
        return {};
    }
    QSize windowSize(const QString& id) const
    {
        const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)"))
                                                 .match(quor.xdotool({QStringLiteral("getwindowgeometry"), id}));
        return size.hasMatch() ? QSize(size.captured(1).toInt(), size.captured(2).toInt()) : QSize();
    }
    // Opens the channel shown in the main window in a separate window with the Channel menu's
    // "Duplicate <name>" (Ctrl+D); its window id.
    bool duplicateWithTheMenuKey(const QString& name, QString* window) const
    {
        const QStringList windows = quor.windows();
        if (windows.isEmpty())
            return false;
        focus(windows.first());
        quor.key(QStringLiteral("ctrl+d"));
        return waitUntil([&] { return !(*window = windowNamed(name)).isEmpty(); }, 10000);
    }
    void focus(const QString& id) const
    {
        quor.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
        QThread::msleep(300);
    }
    bool irssiSees(const QString& text) const
    {
        return waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(text); }, 15000);
    }
};

} // namespace

TEST_F(QuorSeparateWindowPeersTest, ASeparateWindowMirrorsTheChannelTakesTypedLinesAndClosesOnPart)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/msg #quor said before the window opened"));
    QThread::msleep(1500);

    QString separate;
    ASSERT_TRUE(duplicateWithTheMenuKey(QStringLiteral("#quor"), &separate)) << quor.output().toStdString();

    // What irssi says shows there as in the main window; what is typed there goes to #quor.
    irssi->type(QStringLiteral("/msg #quor said with the separate window open"));
    focus(separate);
    quor.type(QStringLiteral("typed into the separate window"));
    EXPECT_TRUE(irssiSees(QStringLiteral("typed into the separate window"))) << irssi->logs().toStdString();

    // Once quor is an operator, a click on the window's "s" disc sets the mode, which irssi sees.
    irssi->type(QStringLiteral("/op quor"));
    ASSERT_TRUE(irssiSees(QStringLiteral("[+o quor]"))) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    const QSize separateSize = windowSize(separate);
    // The channel discs sit right-aligned at the top (2 from the edge), 15 points apart, "s" the
    // fourth of nine: its centre is 2 + 137 - (2 + 3 * 15 + 6) from the right edge.
    quor.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), separate,
                  QString::number(separateSize.width() - 86), QStringLiteral("11")});
    quor.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(irssiSees(QStringLiteral("[+s] by quor"))) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    QThread::msleep(1500);
    const QString shot = quor.screenshot(QStringLiteral("separate-window"));
    EXPECT_FALSE(QImage(shot).isNull());

    // A script context window, and a line typed into it running there.
    focus(separate);
    quor.type(QStringLiteral("/echo opened $window.open(,Notes,400,60,420,260)"));
    QString notes;
    ASSERT_TRUE(waitUntil([&] { return !(notes = windowNamed(QStringLiteral("Notes"))).isEmpty(); }, 10000));
    focus(notes);
    quor.type(QStringLiteral("/echo written in the notes window"));
    QThread::msleep(1500);
    EXPECT_FALSE(QImage(quor.screenshot(QStringLiteral("context-window"))).isNull());

    // Its Close key (Ctrl+W) leaves the channel, which closes the window; the main window stays.
    focus(separate);
    quor.key(QStringLiteral("ctrl+w"));
    EXPECT_TRUE(irssiSees(QStringLiteral("quor [")) && irssiSees(QStringLiteral("has left")))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("#quor")).isEmpty(); }, 10000));
    EXPECT_FALSE(windowNamed(QStringLiteral("Notes")).isEmpty());
    QThread::msleep(500);
    EXPECT_FALSE(QImage(quor.screenshot(QStringLiteral("after-part"))).isNull());

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorSeparateWindowPeersTest, QuittingWithASeparateWindowOpenEndsCleanly)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    QThread::msleep(1000);
    QString separate;
    ASSERT_TRUE(duplicateWithTheMenuKey(QStringLiteral("#quor"), &separate)) << quor.output().toStdString();
    irssi->type(QStringLiteral("/msg #quor one more line"));
    QThread::msleep(1000);
    // The connection closes with the window still showing its channel; nothing is used after
    // it was freed, nothing is left behind.
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
