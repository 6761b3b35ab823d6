/*
 * Starts IRC sessions through the controller and polls with waitUntil until they reach the state a
 * test needs. The helpers find sessions through the recorder, so a session exists for them only
 * once it has announced itself there. connectAndJoin chains connectAndRegister and joinedChannel,
 * and stops with null when the session does not register. SetUp saves the preferences before the
 * test body can change them, because TearDown writes those values back.
 */
#include "SessionFixture.h"

#include <algorithm>

#include "IRCConnection.h"
#include "QuorPreferences.h"
#include "TestWait.h"

void SessionFixture::SetUp()
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    m_queueTimeout = preferences->dataQueueTimeout();
    m_reconnect = preferences->reconnectOnDisconnect();
    preferences->setDataQueueTimeout(0.0f);
}

void SessionFixture::TearDown()
{
    // Sessions close before the preferences go back, so they end under the test's own settings.
    // EXPECT rather than ASSERT lets the restoring below run even when closing times out.
    EXPECT_TRUE(controller.closeAllConnectionsAndWait(QStringLiteral("bye"), closeTimeoutMs));
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setDataQueueTimeout(m_queueTimeout);
    preferences->setReconnectOnDisconnect(m_reconnect);
}

IRCConnection* SessionFixture::connectAndRegister(const QVariantMap& profile,
                                                  const std::function<bool(IRCConnection*)>& ready)
{
    // The session this profile makes: the first one to announce itself from now on.
    const qsizetype before = recorder.establishingCount();
    controller.connectWithProfile(profile);
    IRCConnection* connection = nullptr;
    const bool registered = waitUntil([&] {
        // (A test that cleared the recorder meanwhile counts from its start.)
        const QList<IRCConnection*> since =
            recorder.connectionsSince(std::min(before, recorder.establishingCount()));
        connection = since.isEmpty() ? nullptr : since.first();
        return connection && connection->isRegistered() && (!ready || ready(connection));
    });
    return registered ? connection : nullptr;
}

IRCConnection* SessionFixture::waitForConnection()
{
    IRCConnection* connection = nullptr;
    waitUntil([&] { return (connection = recorder.firstConnection()) != nullptr; });
    return connection;
}

IRCChannelPtr SessionFixture::connectAndJoin(const QVariantMap& profile, const QString& channel,
                                             IRCConnection** connection)
{
    IRCConnection* session = connectAndRegister(profile);
    if (connection)
        *connection = session;
    if (!session)
        return nullptr;
    session->sendJOIN(channel);
    return joinedChannel(session, channel);
}

IRCConnection* SessionFixture::connectionWithID(qlonglong id)
{
    IRCConnection* found = nullptr;
    waitUntil([&] {
        for (IRCConnection* connection : recorder.connections()) {
            // The loop does not stop at a match, so with several sessions of one profile the last
            // in the recorder's order wins.
            if (connection->profileID() == id)
                found = connection;
        }
        return found != nullptr;
    });
    return found;
}

IRCChannelPtr SessionFixture::joinedChannel(IRCConnection* connection, const QString& name)
{
    IRCChannelPtr channel;
    waitUntil([&] {
        channel = connection->channelWithName(name);
        return channel && channel->isJoined() && !channel->waitForNames();
    });
    // The wait may have timed out with the channel known but not joined, hence the second check.
    return channel && channel->isJoined() ? channel : nullptr;
}
