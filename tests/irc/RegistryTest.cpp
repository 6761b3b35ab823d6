// The context registry: registration, look-ups by ID and name, and which contexts a close reaches.
#include "IRCConnection.h"
#include "QRContext.h"
#include "QuorConnectionController.h"

#include <gtest/gtest.h>

namespace {

QVariantMap profile(const QString& name)
{
    return {{QStringLiteral("ConnectionName"), name},
            {QStringLiteral("IRCServerName"), QStringLiteral("irc.example.test")},
            {QStringLiteral("ConnectionID"), 3},
            {QStringLiteral("TextEncoding"), 4u}};
}

class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        raw = controller.addRawContextWithName(QStringLiteral("Status"));
        controller.addContext(&efnet);
        controller.addContext(&other);
    }

    QuorConnectionController controller;
    IRCConnection efnet{profile(QStringLiteral("EFnet"))};
    IRCConnection other{profile(QStringLiteral("Other"))};
    QRContext* raw = nullptr;
};

TEST_F(RegistryTest, ContextsAreKeptInOrderAndConnectionsAreVisible)
{
    EXPECT_EQ(controller.contexts(), (QList<QRContext*>{raw, &efnet, &other}));
    EXPECT_EQ(controller.visibleConnections(), (QList<QRContext*>{&efnet, &other}));
    EXPECT_EQ(controller.ircConnections(), (QList<IRCConnection*>{&efnet, &other}));
    controller.removeContext(&efnet);
    controller.removeContext(nullptr);
    EXPECT_EQ(controller.contexts(), (QList<QRContext*>{raw, &other}));
    EXPECT_EQ(controller.visibleConnections(), QList<QRContext*>{&other});
    EXPECT_EQ(controller.addRawContextWithName(QString()), nullptr);
}

TEST_F(RegistryTest, LookUpsByIDMatchTheNumberAndTheExactClass)
{
    const QString efnetID = efnet.stringContextID();
    const QString rawID = raw->stringContextID();
    EXPECT_EQ(controller.contextWithID(efnetID), &efnet);
    EXPECT_EQ(controller.contextWithID(rawID), raw);
    EXPECT_EQ(controller.connectionWithID(efnetID), &efnet);
    EXPECT_EQ(controller.connectionWithID(rawID), nullptr);
    EXPECT_EQ(controller.channelWithID(efnetID), nullptr);
    EXPECT_EQ(controller.queryWithID(efnetID), nullptr);
    // Context IDs start at 1: "0" and words name nothing.
    for (const char* none : {"0", "x", "", "-1"})
        EXPECT_EQ(controller.contextWithID(QString::fromUtf8(none)), nullptr) << none;

    EXPECT_EQ(QuorConnectionController::idForConnection(static_cast<const QRContext*>(nullptr)), QStringLiteral("0"));
    EXPECT_EQ(controller.idForContext(&efnet), efnetID);
    QRContext unregistered;
    EXPECT_EQ(controller.idForContext(&unregistered), QStringLiteral("0"));
    EXPECT_EQ(QuorConnectionController::idForConnection(&unregistered), unregistered.stringContextID());
}

TEST_F(RegistryTest, NamesMatchIgnoringCase)
{
    EXPECT_EQ(controller.contextWithName(QStringLiteral("status")), raw);
    EXPECT_EQ(controller.connectionWithName(QStringLiteral("efnet")), &efnet);
    EXPECT_EQ(controller.connectionWithName(QStringLiteral("status")), nullptr);
    EXPECT_FALSE(controller.connectionWithNameIsConnected(QStringLiteral("efnet")));
    EXPECT_FALSE(controller.connectionWithNameIsRegistered(QStringLiteral("nothing")));
    EXPECT_EQ(controller.activeConnectionWithProfileID(3), &efnet);
    EXPECT_EQ(controller.activeConnectionWithProfileID(4), nullptr);
}

TEST_F(RegistryTest, ConnectionByServerAndNickNeedsAConnectedSession)
{
    efnet.setNickname(QStringLiteral("me"));
    controller.setCurrentConnection(&other);
    EXPECT_EQ(controller.idForConnection(QString(), QString()), other.stringContextID());
    // Neither session is connected.
    EXPECT_EQ(controller.idForConnection(QStringLiteral("irc.example.test"), QStringLiteral("ME")), QStringLiteral("0"));
}

TEST_F(RegistryTest, CloseLeavesContextsThatAreNotConnectionsAlone)
{
    EXPECT_TRUE(controller.closeConnection(raw, QStringLiteral("bye")));
    EXPECT_EQ(raw->uflags(), 0);
    // A connection without a running thread takes the close request; there is nothing to end.
    EXPECT_TRUE(controller.closeConnection(&efnet, QStringLiteral("bye")));
    EXPECT_EQ(efnet.uflags() & 1, 1);
}

} // namespace
