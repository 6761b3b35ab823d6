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
    void SetUp() override
    {
        QString why;
        if (!quor.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        server = Peers::startNgircd({}, &why);
        ASSERT_TRUE(server) << why.toStdString();
        irssi = IrssiPeer::start(server->port(), QStringLiteral("irssi"), &why);
        ASSERT_TRUE(irssi) << why.toStdString();
        ASSERT_TRUE(irssi->join(QStringLiteral("#quor")));
    }

    // Waits until irssi sees nick join #quor.
    bool joined(const QString& nick, int timeoutMs = 30000) const
    {
        const QString line = QStringLiteral("-!- %1 [").arg(nick);
        return waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(line); }, timeoutMs);
    }

    QuorRun quor;
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrssiPeer> irssi;
};
