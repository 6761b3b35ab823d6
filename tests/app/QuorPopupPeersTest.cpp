// The real program under Xvfb against ngircd and irssi: a script's DEFMENU menu shown with POPUP
// for a nick is chosen with the keyboard, and its item's message reaches irssi with the nick as
// the item's parameter. The screenshot of the open popup is kept.
#include "QuorPeersFixture.h"

#include <QFile>
#include <QImage>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorPopupPeersTest : public QuorPeersFixture {};

} // namespace

TEST_F(QuorPopupPeersTest, ScriptMenuItemChosenFromThePopupMessagesTheNick)
{
    const QString script = quor.homeDir() + QStringLiteral("/menus.qrs");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("defmenu(NickMenu) {\n"
               "  item(Say hello, h, 100) { action { msg $0 hello from the popup menu } }\n"
               "  separator\n"
               "  submenu(More) {\n"
               "    item(Whois, , ) { action { whois $0 } }\n"
               "  }\n"
               "}\n");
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
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> menu = quor.openMenu();
        return menu && menu->active;
    }, 15000)) << "the popup menu did not open";
    const QString shot = quor.screenshot(QStringLiteral("popup-menu"));
    EXPECT_FALSE(shot.isEmpty());
    EXPECT_FALSE(QImage(shot).isNull());
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Down")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return")));
    EXPECT_TRUE(waitUntil(
        [&] { return irssi->windowLog(QStringLiteral("quor")).contains(QStringLiteral("hello from the popup menu")); },
        15000))
        << irssi->logs().toStdString() << quor.output().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
