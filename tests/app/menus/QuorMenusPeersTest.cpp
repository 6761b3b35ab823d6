// The real program under Xvfb against ngircd and irssi, used with the mouse: a script's DEFMENU
// menus shown with POPUP from the right-click events of the message view ("OnNickLinkPopup", on
// irssi's nick in front of its line) and of the users table ("OnUsersListPopup", on irssi's row).
// The chosen items run with the nick as parameter: their messages reach irssi, and the mode item
// sends the MODE irssi sees. The menu bar's Channel menu shows the script's "Commands Menu", whose
// item runs with the selected user and the channel. The screenshots of the open menus are kept.
#include "QuorPeersFixture.h"
#include "ScreenPixels.h"
#include "QuorPreferences.h"
#include "QuorPreferencesStoredForms.h"
#include "outline/QRUsersTableModel.h"

#include <QFile>
#include <QImage>
#include <QThread>
#include <climits>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The colour of other users' channel lines in this run: no other pixel of the screen has it.
const QColor LineColor(0x9a, 0x33, 0x07);

class QuorMenusPeersTest : public QuorPeersFixture {
protected:
    void rightClick(const QPoint& at) const
    {
        quor.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                      QStringLiteral("click"), QStringLiteral("3")});
        QThread::msleep(1200);
    }
    // Chooses the menu's item number n (from 1; separators are passed over) with the keyboard.
    void choose(int n) const
    {
        for (int i = 0; i < n; ++i)
            quor.key(QStringLiteral("Down"));
        quor.key(QStringLiteral("Return"));
    }
    bool irssiSees(const QString& window, const QString& text, int timeoutMs = 15000) const
    {
        return waitUntil([&] { return irssi->windowLog(window).contains(text); }, timeoutMs);
    }
};

} // namespace

TEST_F(QuorMenusPeersTest, PopupsOfTheNickAndTheUsersListRunTheirItemsWithTheNick)
{
    const QString script = quor.homeDir() + QStringLiteral("/menus.qrs");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("defmenu(NickMenu) {\n"
               "  item(Say hello, , ) { action { msg $0 hello from the nick menu } }\n"
               "}\n"
               "defmenu(UserMenu) {\n"
               "  item(Voice, , ) { action { mode $1 +v $0 } }\n"
               "  item(Op, , ) { action { mode $1 +o $0 } }\n"
               "  separator\n"
               "  item(Greet, , ) { action { msg $0 greetings from the users list } }\n"
               "}\n"
               "defmenu(Commands Menu) {\n"
               "  item(Tell, , ) { action { msg $0 from the commands menu in $1 } }\n"
               "}\n"
               "event -t (OnNickLinkPopup, nickpopup) { popup NickMenu $0 }\n"
               "event -t (OnUsersListPopup, userspopup) { popup UserMenu $0 $1 }\n");
    file.close();
    QList<QColor> colors = QuorPreferences::defaultSystemColors();
    colors[2] = LineColor;
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("SystemColors"), QuorPreferencesStoredForms::fromColors(colors)}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port()), script}, &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/mode #quor +o quor"));
    ASSERT_TRUE(irssiSees(QStringLiteral("#quor"), QStringLiteral("+o quor"))) << irssi->logs().toStdString();
    QThread::msleep(1500);

    // irssi's line: its nick in front (drawn as a link) is what the right click finds.
    irssi->type(QStringLiteral("/msg #quor a line for the popup menus"));
    QList<QPoint> line;
    ASSERT_TRUE(waitUntil([&] {
        line = pixelsOf(QImage(quor.screenshot(QStringLiteral("menus-line"))), LineColor);
        return line.size() > 10;
    }, 15000)) << "irssi's line is not drawn";
    const int bottom = std::max_element(line.cbegin(), line.cend(), [](QPoint a, QPoint b) { return a.y() < b.y(); })->y();
    QPoint nickAt(INT_MAX, 0);
    for (const QPoint& p : line) {
        if (p.y() > bottom - 14 && p.x() < nickAt.x())
            nickAt = p;
    }
    // The leftmost point of the line is the nick's first letter (the mouse is elsewhere, so the
    // nick is drawn in the line's colour, not as a hovered link).
    rightClick(nickAt + QPoint(1, 0));
    const QString nickShot = quor.screenshot(QStringLiteral("menus-nick-popup"));
    EXPECT_FALSE(QImage(nickShot).isNull());
    choose(1);
    EXPECT_TRUE(irssiSees(QStringLiteral("quor"), QStringLiteral("hello from the nick menu")))
        << irssi->logs().toStdString() << quor.output().toStdString();

    // irssi's row of the users table (the top one: the list is sorted by nick).
    IRCUser op;
    op.setChanOp(true);
    QList<QPoint> marks;
    ASSERT_TRUE(waitUntil([&] {
        marks = pixelsOf(QImage(quor.screenshot(QStringLiteral("menus-users"))), QRUsersTableModel::markColor(op));
        return marks.size() > 3;
    }, 15000)) << "no operator mark drawn";
    const QPoint top = *std::min_element(marks.cbegin(), marks.cend(), [](QPoint a, QPoint b) { return a.y() < b.y(); });
    const QPoint rowAt(top.x() + 40, top.y() + 3);
    rightClick(rowAt);
    const QString usersShot = quor.screenshot(QStringLiteral("menus-users-popup"));
    EXPECT_FALSE(QImage(usersShot).isNull());
    choose(1);
    EXPECT_TRUE(irssiSees(QStringLiteral("#quor"), QStringLiteral("+v irssi"))) << irssi->logs().toStdString();

    rightClick(rowAt);
    choose(3);
    EXPECT_TRUE(irssiSees(QStringLiteral("quor"), QStringLiteral("greetings from the users list")))
        << irssi->logs().toStdString() << quor.output().toStdString();

    // The menu bar's Channel menu holds the "Commands Menu" popup; its item runs with the
    // selected user (irssi's row is still selected) and the channel.
    quor.key(QStringLiteral("alt+c"));
    QThread::msleep(800);
    quor.key(QStringLiteral("o"));
    QThread::msleep(1000);
    EXPECT_FALSE(QImage(quor.screenshot(QStringLiteral("menus-commands"))).isNull());
    quor.key(QStringLiteral("Return"));
    EXPECT_TRUE(irssiSees(QStringLiteral("quor"), QStringLiteral("from the commands menu in #quor")))
        << irssi->logs().toStdString() << quor.output().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
