#pragma once
// A session of a controller of its own on a real server: registered as a nick, then a member of a
// channel it joined, with the recorder of what it posted.

#include "ConnectionHarness.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QuorConnectionController.h"
#include "TestWait.h"

#include <gtest/gtest.h>

struct JoinedSession {
    // Connects as nick to the server at port and joins channelName once registered; a fatal
    // failure where it does not get there.
    void join(quint16 port, const QString& nick, const QString& channelName)
    {
        controller.connectWithProfile(loopbackProfile(port, nick));
        ASSERT_TRUE(waitUntil([&] { return (connection = recorder.firstConnection()) && connection->isRegistered(); }));
        ASSERT_EQ(connection->sendJOIN(channelName), SendResult::Sent);
        ASSERT_TRUE(waitUntil([&] { return (channel = connection->channelWithName(channelName)) && channel->isJoined(); }));
    }

    NotificationRecorder recorder;
    QuorConnectionController controller;
    IRCConnection* connection = nullptr;
    IRCChannelPtr channel;
};
