// The real program under Xvfb against ngircd and irssi, used with the mouse: a script's DEFMENU
// menus shown with POPUP from the right-click events of the message view ("OnNickLinkPopup", on
// irssi's nick in front of its line) and of the users table ("OnUsersListPopup", on irssi's row).
// The chosen items run with the nick as parameter: their messages reach irssi, and the mode item
// sends the MODE irssi sees. The menu bar's Channel menu shows the script's "Commands Menu", whose
// item runs with the selected user and the channel. The screenshots of the open menus are kept;
// where lines, rows and menu items stand comes from the program's test probe.
#include "QuorPeersFixture.h"

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorMenusPeersTest : public QuorPeersFixture {
protected:
    // The open menu that has an item named text (its mnemonic marks left out), once it is shown.
    std::optional<ShownMenuItem> menuItem(const QString& text, int timeoutMs = 15000) const
    {
        std::optional<ShownMenuItem> found;
        waitUntil([&] {
            for (const ShownWidget& widget : quor.widgets()) {
                for (const ShownMenuItem& item : widget.items) {
                    if (QString(item.text).remove(QLatin1Char('&')) == text && !item.rect.isEmpty()) {
                        found = item;
                        return true;
                    }
                }
            }
            return false;
        }, timeoutMs);
        return found;
    }
    // Right-clicks at point until a menu with the item named text opens, then chooses that item.
    void popUpAndChoose(const QPoint& at, const QString& text, const QString& shot) const
    {
        ASSERT_TRUE(quor.clickUntil(at, [&] { return quor.shownMenuItem(text).has_value(); }, 3))
            << "no menu with \"" << text.toStdString() << "\" opened";
        const std::optional<ShownMenuItem> item = menuItem(text);
        ASSERT_TRUE(item) << "the menu with \"" << text.toStdString() << "\" went";
        quor.screenshot(shot);
        ASSERT_TRUE(quor.clickOnce(item->rect.center()));
    }
    bool irssiSees(const QString& window, const QString& text, int timeoutMs = 15000) const
    {
        return waitUntil([&] { return irssi->windowLog(window).contains(text); }, timeoutMs);
    }
    // irssi's row in the users table once it shows the status mark, or null.
    std::optional<ShownRow> irssiRow(const QString& mark) const
    {
        std::optional<ShownRow> row;
        waitUntil([&] {
            const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
            const ShownRow* found = users ? users->find(QStringLiteral("irssi")) : nullptr;
            if (found && found->cells.value(0) == mark)
                row = *found;
            return row.has_value();
        }, 15000);
        return row;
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
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port()), script}, &why))
        << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    irssi->type(QStringLiteral("/mode #quor +o quor"));
    ASSERT_TRUE(irssiSees(QStringLiteral("#quor"), QStringLiteral("+o quor"))) << irssi->logs().toStdString();
    // quor knows it is an operator: its own row has the mark.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
        const ShownRow* own = users ? users->find(QStringLiteral("quor")) : nullptr;
        return own && own->cells.value(0) == QStringLiteral("@");
    }, 15000)) << "quor's operator mark is not shown";

    // irssi's line: its nick in front (drawn as a link) is what the right click finds.
    irssi->type(QStringLiteral("/msg #quor a line for the popup menus"));
    QRect nick;
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#quor"));
        const ShownViewLine* line = view ? view->find(QStringLiteral("a line for the popup menus")) : nullptr;
        if (line)
            nick = line->nick;
        return !nick.isEmpty();
    }, 15000)) << "irssi's line is not drawn with its nick";
    popUpAndChoose(nick.center(), QStringLiteral("Say hello"), QStringLiteral("menus-nick-popup"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(irssiSees(QStringLiteral("quor"), QStringLiteral("hello from the nick menu")))
        << irssi->logs().toStdString() << quor.output().toStdString();

    // irssi's row of the users table (irssi made the channel: an operator).
    const std::optional<ShownRow> row = irssiRow(QStringLiteral("@"));
    ASSERT_TRUE(row) << "irssi has no operator row in the users table";
    popUpAndChoose(row->rect.center(), QStringLiteral("Voice"), QStringLiteral("menus-users-popup"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(irssiSees(QStringLiteral("#quor"), QStringLiteral("+v irssi"))) << irssi->logs().toStdString();
    // (The mark shows the highest rank: still "@".)
    const std::optional<ShownRow> voiced = irssiRow(QStringLiteral("@"));
    ASSERT_TRUE(voiced) << "irssi's row went";

    popUpAndChoose(voiced->rect.center(), QStringLiteral("Greet"), QStringLiteral("menus-users-popup-again"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(irssiSees(QStringLiteral("quor"), QStringLiteral("greetings from the users list")))
        << irssi->logs().toStdString() << quor.output().toStdString();

    // The menu bar's Channel menu holds the "Commands Menu" popup; its item runs with the
    // selected user (irssi's row is still selected) and the channel.
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+c"), [&] { return quor.shownMenuItem(QStringLiteral("Commands")).has_value(); },
                              QuorWindow::main()))
        << "the Channel menu did not open";
    // "o" opens the submenu: again, it only opens it.
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("o"), [&] { return quor.shownMenuItem(QStringLiteral("Tell")).has_value(); }))
        << "the Commands menu did not open";
    ASSERT_TRUE(menuItem(QStringLiteral("Tell")));
    quor.screenshot(QStringLiteral("menus-commands"));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return")));
    EXPECT_TRUE(irssiSees(QStringLiteral("quor"), QStringLiteral("from the commands menu in #quor")))
        << irssi->logs().toStdString() << quor.output().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
