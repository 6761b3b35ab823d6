#pragma once
// A room with irssi through ngircd for the DCC tests whose offers are taken at once: the shared
// DCC controller, the loopback as the own address, and the auto-accept preference of the kind of
// offer the test takes (on for the test, off after it).
#include "../e2e/RoomPeersFixture.h"
#include "QRDCCController.h"
#include "QuorPreferences.h"

#include <gtest/gtest.h>

class DCCRoomPeersFixture : public RoomPeersFixture {
protected:
    using AutoAcceptSetter = void (QuorPreferences::*)(bool);
    explicit DCCRoomPeersFixture(AutoAcceptSetter setAutoAccept) : m_setAutoAccept(setAutoAccept) {}

    void SetUp() override
    {
        RoomPeersFixture::SetUp();
        if (!peersUp())
            return;
        dcc.registerShared();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setDCCLocalAddress(QStringLiteral("127.0.0.1"));
        (preferences->*m_setAutoAccept)(true);
        ASSERT_NE(joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot"))), nullptr);
    }
    void TearDown() override
    {
        dcc.closeAllAndWait();
        (QuorPreferences::sharedPreferences()->*m_setAutoAccept)(false);
        RoomPeersFixture::TearDown();
    }

    QRDCCController dcc;

private:
    AutoAcceptSetter m_setAutoAccept;
};
