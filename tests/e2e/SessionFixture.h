#pragma once
// A test that runs IRC sessions as the app does: a controller that runs each session on a thread
// of its own, a recorder of everything the sessions post to the main thread, and outgoing lines
// sent without pacing. Every session is closed (its QUIT sent) when the test ends, and the pacing
// and reconnect preferences are put back.

#include "ConnectionHarness.h"
#include "IRCChannel.h"
#include "QuorConnectionController.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <gtest/gtest.h>

class IRCConnection;

class SessionFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Connects with profile and waits until the session it makes is registered (and ready holds for
    // it, when given): that session, or null when it did not get there in time.
    IRCConnection* connectAndRegister(const QVariantMap& profile,
                                      const std::function<bool(IRCConnection*)>& ready = {});
    // connectAndRegister, then joins channel and waits until the session is in it (joinedChannel):
    // the channel, or null. connection, when given, gets the session (null when it did not register).
    IRCChannelPtr connectAndJoin(const QVariantMap& profile, const QString& channel,
                                 IRCConnection** connection = nullptr);
    // The first session once it has announced itself, or null.
    IRCConnection* waitForConnection();
    // The session of the profile with that ConnectionID once it has announced itself, or null.
    IRCConnection* connectionWithID(qlonglong id);
    // Waits until connection is in the channel name and has its member list: the channel, or null
    // when it is not joined.
    static IRCChannelPtr joinedChannel(IRCConnection* connection, const QString& name);

    // How long TearDown waits for the sessions to close.
    int closeTimeoutMs = 10000;
    NotificationRecorder recorder;
    QuorConnectionController controller;

private:
    float m_queueTimeout = 0.0f;
    bool m_reconnect = true;
};
