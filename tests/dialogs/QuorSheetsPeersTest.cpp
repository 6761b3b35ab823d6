// The connection sheets in the real program under Xvfb, driven with the keyboard, against ngircd
// and irssi: a new user (no settings at all) connects through the quick connection sheet, and a
// profile made in the profile sheet from a server group is stored, survives a restart and
// connects by itself. Screenshots of both sheets, filled, go to the test output folder.
#include "PythonTools.h"
#include "QuorPeersFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorSheetsPeersTest : public QuorPeersFixture {
protected:
    QString preferencesFile() const { return quor.homeDir() + QStringLiteral("/config/Quor/Preferences.plist"); }
};

} // namespace

TEST_F(QuorSheetsPeersTest, ANewUserConnectsThroughTheQuickConnectionSheet)
{
    ASSERT_FALSE(QFile::exists(preferencesFile()));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    // The sheet opens once: the keys are pressed until it shows.
    const QuorWindow sheet = QuorWindow::titled(QStringLiteral("Connect to a server"));
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("ctrl+o"), [&] { return quor.shownWindow(sheet).has_value(); }, QuorWindow::main()))
        << quor.output().toStdString();
    ASSERT_TRUE(quor.windowReady(sheet));
    ASSERT_TRUE(fillQuickConnectionSheet(QStringLiteral("sheety"), QStringLiteral("Sheet User")));
    quor.screenshot(QStringLiteral("quick-connection-sheet"));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), sheet));
    ASSERT_TRUE(windowGone(QStringLiteral("Connect to a server")));
    ASSERT_TRUE(onServer(QStringLiteral("sheety"))) << irssi->logs().toStdString() << quor.output().toStdString();
    // Registered: the input line takes a JOIN, which irssi sees.
    ASSERT_TRUE(quor.type(QStringLiteral("/join #quor"), true, QuorWindow::main()));
    EXPECT_TRUE(joined(QStringLiteral("sheety"))) << irssi->logs().toStdString() << quor.output().toStdString();

    // The answers are remembered for next time, the password never.
    const QJsonObject root = plistlibDump(preferencesFile())[QStringLiteral("v")].toObject();
    EXPECT_EQ(root[QStringLiteral("MCServer")].toObject()[QStringLiteral("v")].toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(root[QStringLiteral("MCNick")].toObject()[QStringLiteral("v")].toString(), QStringLiteral("sheety"));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorSheetsPeersTest, AProfileFromAServerGroupIsStoredAndConnectsAtTheNextStart)
{
    // The user's own server list, with the local server in a group of its own.
    const QString groups = quor.dataDir() + QStringLiteral("/QuorServers.plist");
    QDir().mkpath(quor.dataDir());
    runPython(QStringLiteral("import plistlib, sys\n"
                             "plistlib.dump([{'GroupName': 'Local', 'Servers': [{'IRCServerName': '127.0.0.1', "
                             "'Port': sys.argv[2]}]}], open(sys.argv[1], 'wb'))\n"),
              {groups, QString::number(server->port())});
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    const QuorWindow sheet = QuorWindow::titled(QStringLiteral("Add connection"));
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("ctrl+n"), [&] { return quor.shownWindow(sheet).has_value(); }, QuorWindow::main()))
        << quor.output().toStdString();
    ASSERT_TRUE(quor.type(QStringLiteral("Local test"), false, sheet));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), sheet));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), sheet)); // the servers button
    const QuorWindow servers = QuorWindow::titled(QStringLiteral("Servers"));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("space"), sheet));
    ASSERT_TRUE(windowShown(QStringLiteral("Servers")));
    quor.screenshot(QStringLiteral("server-groups-panel"));
    for (const char* key : {"Right", "Down", "Return"})
        ASSERT_TRUE(quor.keyOnce(QString::fromLatin1(key), servers));
    ASSERT_TRUE(windowGone(QStringLiteral("Servers")));
    // No window manager gives the sheet the keyboard back: the actions do, as a click on it would.
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), sheet)); // port, filled from the group
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), sheet));
    ASSERT_TRUE(typeField(QStringLiteral("profiled")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), sheet));
    ASSERT_TRUE(typeField(QStringLiteral("profiled_")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), sheet));
    ASSERT_TRUE(typeField(QStringLiteral("prof")));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), sheet));
    ASSERT_TRUE(typeField(QStringLiteral("Pro File")));
    // No server password: ngircd without one of its own refuses any.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab"), sheet));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("space"), sheet)); // connect at start-up
    quor.screenshot(QStringLiteral("connection-profile-sheet"));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Return"), sheet));

    QJsonObject profile;
    ASSERT_TRUE(waitUntil([&] {
        if (!QFile::exists(preferencesFile()))
            return false;
        const QJsonArray list = plistlibDump(preferencesFile())[QStringLiteral("v")]
                                    .toObject()[QStringLiteral("Connections")]
                                    .toObject()[QStringLiteral("v")]
                                    .toArray();
        if (list.isEmpty())
            return false;
        profile = list.first().toObject()[QStringLiteral("v")].toObject();
        return true;
    }, 15000)) << quor.output().toStdString();
    // A copy of the value: a reference into the temporary object toObject() makes would dangle.
    auto value = [&profile](const char* key) -> QJsonValue {
        return profile.value(QString::fromLatin1(key)).toObject().value(QStringLiteral("v"));
    };
    EXPECT_EQ(value("ConnectionName").toString(), QStringLiteral("Local test"));
    EXPECT_EQ(value("IRCServerName").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(value("Port").toString(), QString::number(server->port()));
    EXPECT_EQ(value("NickName").toString(), QStringLiteral("profiled"));
    EXPECT_EQ(value("AlternateNickName").toString(), QStringLiteral("profiled_"));
    EXPECT_EQ(value("UserName").toString(), QStringLiteral("prof"));
    EXPECT_EQ(value("RealName").toString(), QStringLiteral("Pro File"));
    EXPECT_TRUE(value("AutoConnect").toBool());
    EXPECT_TRUE(value("Invisible").toBool());
    EXPECT_EQ(value("UseSSL").toString(), QStringLiteral("0"));
    EXPECT_GT(value("ConnectionID").toDouble(), 0);

    quor.sendSignal(SIGTERM);
    ASSERT_EQ(quor.waitForExit(30000), 0);
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    // It connects by itself; the input line then joins the channel.
    ASSERT_TRUE(onServer(QStringLiteral("profiled"))) << irssi->logs().toStdString() << quor.output().toStdString();
    ASSERT_TRUE(quor.type(QStringLiteral("/join #quor"), true, QuorWindow::main()));
    EXPECT_TRUE(joined(QStringLiteral("profiled"))) << irssi->logs().toStdString() << quor.output().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
