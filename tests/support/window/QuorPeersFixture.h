#pragma once
// The fixture of the window tests that talk to real peers: the program under Xvfb (QuorRun), an
// ngircd on a free port and irssi, as "irssi", in #quor. Skips when there is no display to start;
// fails when a peer does not start. Main thread only.
#include "IrssiPeer.h"
#include "Peers.h"
#include "QuorRun.h"
#include "TestWait.h"

#include <gtest/gtest.h>
#include <memory>

class QuorPeersFixture : public testing::Test {
protected:
    void SetUp() override { startPeers(); }

    // The display, an ngircd of that configuration and irssi in #quor (what SetUp starts; a test
    // that needs another server configuration calls it from its own SetUp). Skips or fails as
    // SetUp does.
    void startPeers(const Peers::NgircdConfig& config = {})
    {
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        server = Peers::startNgircd(config, &why);
        ASSERT_TRUE(server) << why.toStdString();
        irssi = IrssiPeer::start(server->port(), QStringLiteral("irssi"), &why);
        ASSERT_TRUE(irssi) << why.toStdString();
        ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
    }

    // Starts quor with its favourites drawer shown and its connection and channel logs kept in
    // quor.logsDir(), connected to this ngircd as "quor" in #quor; waits until irssi sees it join.
    // Its failures are fatal: the caller checks HasFatalFailure(). extra adds or replaces
    // preferences.
    void startWithDrawer(const QVariantMap& extra = {})
    {
        QVariantMap preferences{{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                {QStringLiteral("ShowFavorites"), true},
                                {QStringLiteral("EnableLogs"), true},
                                {QStringLiteral("ConnectionLog"), true},
                                {QStringLiteral("ChannelLog"), true},
                                {QStringLiteral("LogsPath"), quor.logsDir()}};
        preferences.insert(extra);
        ASSERT_TRUE(quor.writePreferences(preferences));
        QString why;
        ASSERT_TRUE(quor.start({QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port())}, &why))
            << why.toStdString();
        ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    }

    // Waits until irssi sees nick join #quor, or channel.
    bool joined(const QString& nick, int timeoutMs = 30000) const
    {
        return joinedIn(QStringLiteral("#quor"), nick, timeoutMs);
    }
    bool joinedIn(const QString& channel, const QString& nick, int timeoutMs = 30000) const
    {
        const QString line = QStringLiteral("-!- %1 [").arg(nick);
        return waitUntil([&] { return irssi->windowLog(channel).contains(line); }, timeoutMs);
    }

    // Waits until a message view of context shows a line holding text (with text empty: until
    // a view shows context).
    bool shows(const QString& context, const QString& text, int timeoutMs = 15000) const
    {
        return waitUntil([&] {
            for (const ShownView& view : quor.views()) {
                if (view.context == context && (text.isEmpty() || view.find(text)))
                    return true;
            }
            return false;
        }, timeoutMs);
    }

    // Waits until a window of quor with that title is shown, or until none is.
    bool windowShown(const QString& title) const
    {
        return waitUntil([&] { return !visibleWindowsNamed(title).isEmpty(); }, 15000);
    }
    bool windowGone(const QString& title) const
    {
        return waitUntil([&] { return visibleWindowsNamed(title).isEmpty(); }, 15000);
    }

    // irssi finds nick on the server (asked again every few seconds while it registers).
    bool onServer(const QString& nick) const
    {
        const QString reply = QStringLiteral("-!- %1 [").arg(nick);
        for (int attempt = 0; attempt < 10; ++attempt) {
            irssi->type(QStringLiteral("/whois ") + nick);
            if (irssi->waitForLog(reply, 3000))
                return true;
        }
        return irssi->logs().contains(reply);
    }

    // Fills the open quick connection sheet from its first field: this ngircd on 127.0.0.1, nick
    // as the nick and the user name, and realName.
    testing::AssertionResult fillQuickConnectionSheet(const QString& nick, const QString& realName) const
    {
        if (testing::AssertionResult typed = quor.type(QStringLiteral("127.0.0.1"), false); !typed)
            return typed;
        for (const QString& field : {QString::number(server->port()), nick, nick, realName}) {
            if (testing::AssertionResult tabbed = quor.keyOnce(QStringLiteral("Tab")); !tabbed)
                return tabbed;
            if (testing::AssertionResult typed = typeField(field); !typed)
                return typed;
        }
        return testing::AssertionSuccess();
    }

    // Replaces the text of the focused field with text.
    testing::AssertionResult typeField(const QString& text) const
    {
        if (testing::AssertionResult selected = quor.keyOnce(QStringLiteral("ctrl+a")); !selected)
            return selected;
        return quor.type(text, false);
    }

    QuorRun quor;
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;

private:
    QString visibleWindowsNamed(const QString& title) const
    {
        return quor.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title})
            .trimmed();
    }
};
