// The menus the program ships, in the real program under Xvfb against ngircd and irssi, with no
// script of the test's own: a right click on irssi's row in the users list opens the nick menu,
// whose Whois brings ngircd's answer and whose Give Voice voices irssi; a right click on the
// messages opens the channel's menu with Copy; Channel > Commands is there. The start-up script
// defines them as popups the Script Center edits like the user's own. Where rows and menu items
// stand comes from the program's test probe.
#include "QuorPeersFixture.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorShippedMenusPeersTest : public QuorPeersFixture {
protected:
    // The open menu's items, once one holding an item named text is shown.
    std::optional<ShownWidget> menuWith(const QString& text, int timeoutMs = 15000) const
    {
        std::optional<ShownWidget> found;
        waitUntil([&] {
            for (const ShownWidget& widget : quor.widgets()) {
                for (const ShownMenuItem& item : widget.items) {
                    if (QString(item.text).remove(QLatin1Char('&')) == text && !item.rect.isEmpty()) {
                        found = widget;
                        return true;
                    }
                }
            }
            return false;
        }, timeoutMs);
        return found;
    }
    static std::optional<ShownMenuItem> itemOf(const ShownWidget& menu, const QString& text)
    {
        for (const ShownMenuItem& item : menu.items) {
            if (QString(item.text).remove(QLatin1Char('&')) == text)
                return item;
        }
        return std::nullopt;
    }
    // Right-clicks at, waits for the menu with the item text and chooses it.
    void choose(const QPoint& at, const QString& text) const
    {
        const std::optional<ShownWidget> menu = openMenuAt(at, text);
        ASSERT_TRUE(menu) << "no menu with \"" << text.toStdString() << "\" opened";
        const std::optional<ShownMenuItem> item = itemOf(*menu, text);
        ASSERT_TRUE(item && item->enabled) << text.toStdString();
        ASSERT_TRUE(quor.clickOnce(item->rect.center()));
        ASSERT_TRUE(waitUntil([&] { return !quor.openMenu(); }, 15000)) << "the menu stays open";
    }
    // Right-clicks at until a menu holding the item text is shown: a click that comes while the
    // menu closed last is still going away is not taken as a new one. Null (with the failure
    // recorded) when none opens.
    std::optional<ShownWidget> openMenuAt(const QPoint& at, const QString& text) const
    {
        EXPECT_TRUE(quor.clickUntil(at, [&] { return quor.shownMenuItem(text).has_value(); }, 3));
        return menuWith(text, 1000);
    }
    // Closes the open menu with Escape.
    testing::AssertionResult closeMenu() const
    {
        return quor.keyUntil(QStringLiteral("Escape"), [&] { return !quor.openMenu(); });
    }
    std::optional<ShownRow> irssiRow() const
    {
        std::optional<ShownRow> row;
        waitUntil([&] {
            const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
            if (const ShownRow* found = users ? users->find(QStringLiteral("irssi")) : nullptr)
                row = *found;
            return row.has_value();
        }, 15000);
        return row;
    }
};

} // namespace

TEST_F(QuorShippedMenusPeersTest, TheNickMenuOfTheUsersListWhoisesAndVoices)
{
    startWithDrawer();
    if (HasFatalFailure())
        return;
    // quor is made an operator, to voice irssi.
    irssi->type(QStringLiteral("/mode #quor +o quor"));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownItems> users = quor.itemView(QStringLiteral("QRUsersTable"));
        const ShownRow* own = users ? users->find(QStringLiteral("quor")) : nullptr;
        return own && own->cells.value(0) == QStringLiteral("@");
    }, 15000)) << "quor's operator mark is not shown";

    std::optional<ShownRow> row = irssiRow();
    ASSERT_TRUE(row);
    // The menu a HexChat user looks for.
    const std::optional<ShownWidget> menu = openMenuAt(row->rect.center(), QStringLiteral("Whois"));
    ASSERT_TRUE(menu) << "a right click on a nick opens no menu";
    quor.screenshot(QStringLiteral("shipped-nick-menu"));
    for (const char* title : {"Open Query", "Whois", "Give Op", "Take Op", "Give Voice", "Take Voice", "Kick and Ban",
                              "Send a File...", "DCC Chat", "Copy"})
        EXPECT_TRUE(itemOf(*menu, QString::fromLatin1(title))) << title;
    ASSERT_TRUE(closeMenu());

    // Whois: ngircd's answer is shown (irssi's real name comes only from the server).
    choose(row->rect.center(), QStringLiteral("Whois"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(waitUntil([&] { return !quor.views(QStringLiteral("End of WHOIS list")).isEmpty(); }, 15000))
        << quor.output().toStdString();

    // Give Voice: irssi sees the mode.
    row = irssiRow();
    ASSERT_TRUE(row);
    choose(row->rect.center(), QStringLiteral("Give Voice"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("+v irssi")); },
                          15000))
        << irssi->logs().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorShippedMenusPeersTest, TheMessagesHaveTheirMenuAndChannelCommandsIsThere)
{
    startWithDrawer();
    if (HasFatalFailure())
        return;
    irssi->type(QStringLiteral("/msg #quor a line to click on"));
    std::optional<ShownViewLine> line;
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownView> view = quor.viewOf(QStringLiteral("#quor"), QStringLiteral("a line to click on"));
        if (const ShownViewLine* found = view ? view->find(QStringLiteral("a line to click on")) : nullptr)
            line = *found;
        return line.has_value();
    }, 15000));
    // Right of the words, off the nick: the channel's own menu, with the view's Copy.
    const QPoint off(line->match.right() + 40, line->match.center().y());
    const std::optional<ShownWidget> menu = openMenuAt(off, QStringLiteral("Who Is Here"));
    ASSERT_TRUE(menu) << "a right click on the messages opens no menu";
    quor.screenshot(QStringLiteral("shipped-channel-menu"));
    EXPECT_TRUE(itemOf(*menu, QStringLiteral("Copy")));
    EXPECT_TRUE(itemOf(*menu, QStringLiteral("Select All")));
    ASSERT_TRUE(closeMenu());

    // Channel > Commands is not greyed: it holds the shipped "Commands Menu".
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("alt+c"), [&] { return quor.shownMenuItem(QStringLiteral("Commands")).has_value(); },
                              QuorWindow::main()));
    const std::optional<ShownWidget> channelMenu = menuWith(QStringLiteral("Commands"));
    ASSERT_TRUE(channelMenu) << "the Channel menu did not open";
    const std::optional<ShownMenuItem> commands = itemOf(*channelMenu, QStringLiteral("Commands"));
    ASSERT_TRUE(commands);
    EXPECT_TRUE(commands->enabled);
    EXPECT_TRUE(closeMenu());

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
