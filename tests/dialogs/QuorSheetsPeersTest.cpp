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
#include <optional>
#include <gtest/gtest.h>

namespace {

class QuorSheetsPeersTest : public QuorPeersFixture {
protected:
    QString preferencesFile() const { return quor.homeDir() + QStringLiteral("/config/Quor/Preferences.plist"); }
    QString groupsFile() const { return quor.dataDir() + QStringLiteral("/QuorServers.plist"); }

    // Writes the user's server list: one group "Local" with servers, each (name, port).
    void writeGroups(const QList<QPair<QString, QString>>& servers) const
    {
        QDir().mkpath(quor.dataDir());
        QStringList entries;
        for (const auto& [name, port] : servers)
            entries << QStringLiteral("{'IRCServerName': '%1', 'Port': '%2'}").arg(name, port);
        runPython(QStringLiteral("import plistlib, sys\n"
                                 "plistlib.dump([{'GroupName': 'Local', 'Servers': [%1]}], open(sys.argv[1], 'wb'))\n")
                      .arg(entries.join(u',')),
                  {groupsFile()});
    }
    // The servers of the group "Local" of the user's list, as plistlib reads it.
    QList<QPair<QString, QString>> storedServers() const
    {
        QList<QPair<QString, QString>> servers;
        for (const QJsonValue& group : untagged(plistlibDump(groupsFile())).toArray()) {
            if (group.toObject().value(QStringLiteral("GroupName")).toString() != QStringLiteral("Local"))
                continue;
            for (const QJsonValue& server : group.toObject().value(QStringLiteral("Servers")).toArray())
                servers.append({server.toObject().value(QStringLiteral("IRCServerName")).toString(),
                                server.toObject().value(QStringLiteral("Port")).toString()});
        }
        return servers;
    }
    // Whether a window of the program titled title is on the display now.
    bool windowUp(const QString& title) const
    {
        for (const ShownWidget& widget : quor.widgets())
            if (!widget.windowId.isEmpty() && widget.text == title && widget.exposed)
                return true;
        return false;
    }
    // The widget named name with the keyboard, once it has it.
    std::optional<ShownWidget> focusedNamed(const QString& className) const
    {
        std::optional<ShownWidget> found;
        waitUntil([&] {
            for (const ShownWidget& widget : quor.widgets())
                if (widget.className == className && widget.focused)
                    return (found = widget).has_value();
            return false;
        }, 15000);
        return found;
    }
    // Clicks the enabled button named name once.
    testing::AssertionResult clickButton(const QString& name) const
    {
        std::optional<ShownWidget> button;
        if (!waitUntil([&] {
                button = quor.widgetNamed(name);
                return button && button->enabled;
            }, 15000))
            return testing::AssertionFailure() << "no enabled button " << name.toStdString();
        return quor.clickOnce(*button);
    }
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
    // Registered: the main window's input line takes a JOIN, which irssi sees.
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

TEST_F(QuorSheetsPeersTest, AServerTypedIntoTheServersPanelIsStoredAsTyped)
{
    writeGroups({{QStringLiteral("irc.local.example"), QStringLiteral("6667")}});
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("ctrl+n"), [&] { return windowUp(QStringLiteral("Add connection")); },
                              QuorWindow::main()));
    const std::optional<ShownWidget> servers = quor.widgetNamed(QStringLiteral("groupsButton"));
    ASSERT_TRUE(servers) << "no Servers... button";
    const auto fieldText = [&](const char* name) {
        return quor.widgetNamed(QString::fromLatin1(name)).value_or(ShownWidget{}).text;
    };
    const QString sheetServer = fieldText("serverNameField");
    const QString sheetPort = fieldText("portField");
    ASSERT_TRUE(quor.clickUntil(servers->rect.center(), [&] { return windowUp(QStringLiteral("Servers")); }));

    // Add (the group row is chosen): the new server's name is being edited; Tab goes to its port,
    // Return stores both.
    ASSERT_TRUE(clickButton(QStringLiteral("addButton")));
    ASSERT_TRUE(focusedNamed(QStringLiteral("QExpandingLineEdit"))) << "the new server's name is not being edited";
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(quor.type(QStringLiteral("irc.typed.example"), false));
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("Tab")));
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ShownWidget> editor = focusedNamed(QStringLiteral("QExpandingLineEdit"));
        return editor && editor->text == QStringLiteral("6667");
    }, 15000)) << "Tab did not go to the port";
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(quor.type(QStringLiteral("6697")));
    const QList<QPair<QString, QString>> added{{QStringLiteral("irc.local.example"), QStringLiteral("6667")},
                                               {QStringLiteral("irc.typed.example"), QStringLiteral("6697")}};
    ASSERT_TRUE(waitUntil([&] { return storedServers() == added; }, 15000)) << storedServers().size();
    quor.screenshot(QStringLiteral("server-typed"));

    // Edit it: Return after the name ends that edit only. The panel stays and the sheet's server
    // and port are left as they were.
    ASSERT_TRUE(clickButton(QStringLiteral("editButton")));
    ASSERT_TRUE(focusedNamed(QStringLiteral("QExpandingLineEdit"))) << "the server's name is not being edited";
    ASSERT_TRUE(quor.keyOnce(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(quor.type(QStringLiteral("irc.renamed.example")));
    const QList<QPair<QString, QString>> renamed{{QStringLiteral("irc.local.example"), QStringLiteral("6667")},
                                                 {QStringLiteral("irc.renamed.example"), QStringLiteral("6697")}};
    ASSERT_TRUE(waitUntil([&] { return storedServers() == renamed; }, 15000)) << storedServers().size();
    EXPECT_TRUE(windowUp(QStringLiteral("Servers"))) << "Return closed the panel";
    EXPECT_EQ(fieldText("serverNameField"), sheetServer);
    EXPECT_EQ(fieldText("portField"), sheetPort);
    EXPECT_FALSE(quor.output().contains(QStringLiteral("editing failed"))) << quor.output().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}
