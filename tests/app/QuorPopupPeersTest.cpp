// The real program under Xvfb against ngircd and irssi: a script's DEFMENU menu shown with POPUP
// for a nick is chosen with the keyboard, and its item's message reaches irssi with the nick as
// the item's parameter; a menu defined with a typed /defmenu is in "Popups.plist" (read by
// plistlib) after the quit and works after a restart. The screenshot of the open popup is kept.
#include "PythonTools.h"
#include "QuorPeersFixture.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Drives popup menus from definition to effect: quor joins #quor, a typed /popup opens the menu,
// an item is chosen, and the proof is the private message that irssi logs. The fixture supplies
// display, server and irssi, while each test starts quor itself because one needs a script among
// the arguments and the other needs two runs. The join has to be seen before anything is typed, as
// the item's msg needs a registered connection. The second test reads the saved menu between its
// runs, after the first process has exited.
class QuorPopupPeersTest : public QuorPeersFixture {};

} // namespace

TEST_F(QuorPopupPeersTest, ScriptMenuItemChosenFromThePopupMessagesTheNick)
{
    const QString script = quor.homeDir() + QStringLiteral("/menus.qrs");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The nick given to /popup takes the place of $0, so "/popup NickMenu irssi" makes the first
    // item run "msg irssi hello from the popup menu".
    file.write("defmenu(NickMenu) {\n"
               "  item(Say hello, h, 100) { action { msg $0 hello from the popup menu } }\n"
               "  separator\n"
               "  submenu(More) {\n"
               "    item(Whois, , ) { action { whois $0 } }\n"
               "  }\n"
               "}\n");
    // Closed before the start so that buffered text is on disk when quor reads the script.
    file.close();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    QString why;
    ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port()), script}, &why))
        << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("-!- quor [")); },
                          30000))
        << irssi->logs().toStdString();
    ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";

    ASSERT_TRUE(quor.type(QStringLiteral("/popup NickMenu irssi")));
    // An open menu is not enough here: it must also be active, because the next keys are meant for
    // it.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> menu = quor.openMenu();
        return menu && menu->active;
    }, 15000)) << "the popup menu did not open";
    const QString shot = quor.screenshot(QStringLiteral("popup-menu"));
    EXPECT_FALSE(shot.isEmpty());
    EXPECT_FALSE(QImage(shot).isNull());
    // One Down highlights "Say hello" and Return runs it. The keys must go in once each, as
    // another Down would move the highlight on towards the submenu.
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Down")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return")));
    // irssi names a query window after the sender, so the private message is looked for under
    // "quor", not "#quor".
    EXPECT_TRUE(waitUntil(
        [&] { return irssi->windowLog(QStringLiteral("quor")).contains(QStringLiteral("hello from the popup menu")); },
        15000))
        << irssi->logs().toStdString() << quor.output().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorPopupPeersTest, AMenuDefinedByATypedCommandIsKeptAcrossARestart)
{
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    // Shared by both starts, so the second run differs from the first only in what quor kept on
    // disk.
    const QStringList address{QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())};
    QString why;
    ASSERT_TRUE(quor.start(address, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    ASSERT_TRUE(quor.type(QStringLiteral("/defmenu(KeptMenu) { item(Greet, , ) { action { msg $0 hello from a kept menu } } }")));
    // Defined: POPUP finds it (it says so when it does not).
    ASSERT_TRUE(quor.type(QStringLiteral("/popup KeptMenu irssi")));
    ASSERT_TRUE(waitUntil([&] { return quor.openMenu().has_value(); }, 15000)) << "the menu did not open";
    // The menu has to be gone before the quit, and Escape closes it without running its item, so
    // the greeting looked for at the end can come only from the second run.
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("Escape"), [&] { return !quor.openMenu().has_value(); }));
    quor.sendSignal(SIGTERM);
    ASSERT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();

    const QString file = quor.dataDir() + QStringLiteral("/Popups.plist");
    ASSERT_TRUE(QFile::exists(file)) << "no Popups.plist was written at the quit";
    QJsonObject kept;
    // The file may hold other menus, so the one wanted is picked by its title. Without a match,
    // kept stays an empty object, its item list is empty and the size check below fails.
    for (const QJsonValue& menu : untagged(plistlibDump(file)).toArray())
        if (menu.toObject().value(QStringLiteral("MenuTitle")).toString() == QStringLiteral("KeptMenu"))
            kept = menu.toObject();
    const QJsonArray items = kept.value(QStringLiteral("MenuItems")).toArray();
    ASSERT_EQ(items.size(), 1) << "KeptMenu is not in Popups.plist";
    EXPECT_EQ(items.at(0).toObject().value(QStringLiteral("ItemTitle")).toString(), QStringLiteral("Greet"));
    // The typed braces leave a space on both sides of the action's code, so the comparison trims
    // it.
    EXPECT_EQ(items.at(0).toObject().value(QStringLiteral("ItemCode")).toString().trimmed(),
              QStringLiteral("msg $0 hello from a kept menu"));

    // The next start has it.
    ASSERT_TRUE(quor.start(address, &why)) << why.toStdString();
    // irssi's log still holds the join of the first run, so merely finding a join would succeed at
    // once. The second one shows that the restarted quor is in the channel.
    ASSERT_TRUE(waitUntil([&] { return irssi->joinsSeen(QStringLiteral("#quor"), QStringLiteral("quor")) >= 2; }, 30000))
        << irssi->logs().toStdString();
    std::optional<ShownMenuItem> greet;
    ASSERT_TRUE(quor.type(QStringLiteral("/popup KeptMenu irssi")));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> menu = quor.openMenu();
        // With no menu open the loop runs over an empty list and the wait tries again. The text is
        // compared without "&", which marks a keyboard mnemonic, and an item with an empty
        // rectangle is passed over because the click below needs a place to land.
        for (const ShownMenuItem& item : menu ? menu->items : QList<ShownMenuItem>{})
            if (QString(item.text).remove(QLatin1Char('&')) == QStringLiteral("Greet") && !item.rect.isEmpty())
                greet = item;
        return greet.has_value();
    }, 15000)) << "the kept menu did not open after the restart";
    ASSERT_TRUE(quor.clickOnce(greet->rect.center()));
    EXPECT_TRUE(waitUntil(
        [&] { return irssi->windowLog(QStringLiteral("quor")).contains(QStringLiteral("hello from a kept menu")); }, 15000))
        << irssi->logs().toStdString() << quor.output().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
