#pragma once
// Lines fed to a connection's parser without a server (ChannelTest's connection), with recording
// actions and DCC services, and the preferences the message handlers read put back after each
// test. Flood protection is off unless a test turns it on, so repeated lines are not dropped.
//
// With no transport a send attempt shows "You are not on an IRC Server!": the tests that must
// see what is sent run against a server (tests/e2e); here that line tells that something would
// have been sent.

#include "ChannelTestSupport.h"
#include "FakeDCCServices.h"
#include "IRCQuery.h"
#include "QRCryptManager.h"
#include "QRCryptEngine.h"
#include "QStringPrinting.h"

#include <ostream>

class MessagesTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        QuorPreferences* p = QuorPreferences::sharedPreferences();
        m_saved = {p->floodProtection(), p->floodAfter(),      p->floodRate(),          p->floodWarning(),
                   p->antiSpamOnPrivmsg(), p->antiSpamOnNotice(), p->silentAntiSpam(),  p->autoOpenQueryWindow(),
                   p->ignoreCTCPRequests(), p->ignoreCTCPSound(), p->ignoreDCCRequests(), p->autoJoinInvite(),
                   p->antiSpamWords()};
        p->setFloodProtection(false);
        p->setAutoOpenQueryWindow(false);
        p->setAntiSpamOnPrivmsg(false);
        p->setAntiSpamOnNotice(false);
        p->setIgnoreCTCPRequests(false);
        p->setIgnoreCTCPSound(false);
        p->setIgnoreDCCRequests(false);
        p->setAutoJoinInvite(false);
    }

    void TearDown() override
    {
        for (const QString& nick : std::as_const(m_ignored))
            connection->ignoreManager()->removeIgnoreWithNick(nick);
        QuorPreferences* p = QuorPreferences::sharedPreferences();
        p->setFloodProtection(m_saved.floodProtection);
        p->setFloodAfter(m_saved.floodAfter);
        p->setFloodRate(m_saved.floodRate);
        p->setFloodWarning(m_saved.floodWarning);
        p->setAntiSpamOnPrivmsg(m_saved.antiSpamOnPrivmsg);
        p->setAntiSpamOnNotice(m_saved.antiSpamOnNotice);
        p->setSilentAntiSpam(m_saved.silentAntiSpam);
        p->setAutoOpenQueryWindow(m_saved.autoOpenQueryWindow);
        p->setIgnoreCTCPRequests(m_saved.ignoreCTCPRequests);
        p->setIgnoreCTCPSound(m_saved.ignoreCTCPSound);
        p->setIgnoreDCCRequests(m_saved.ignoreDCCRequests);
        p->setAutoJoinInvite(m_saved.autoJoinInvite);
        p->setAntiSpamWords(m_saved.antiSpamWords);
        FakeAppServices::instance().setSystemSounds({});
        ChannelTest::TearDown();
    }

    // One received line (UTF-8, as written in the test).
    void feed(const QByteArray& bytes) { line(QString::fromUtf8(bytes)); }

    void ignore(const QString& mask, int types)
    {
        connection->ignoreManager()->addIgnore(mask, types, 0);
        m_ignored.append(mask);
    }

    // Everything recorded so far is forgotten (lines, notifications, events, actions, offers).
    void clearAll()
    {
        clearRecords();
        actions.clear();
        dcc.clear();
    }

    // Script events fired, "OnRaw" left out.
    QStringList eventTypes() const
    {
        QStringList found = events.types();
        found.removeAll(QStringLiteral("OnRaw"));
        return found;
    }

    // The lines shown on one target, as "type|from|text".
    QStringList linesOn(QObject* target) const
    {
        QStringList found;
        for (const ShownLine& line : shown) {
            if (line.target == target)
                found.append(QString::number(line.type) + u'|' + line.from + u'|' + line.text);
        }
        return found;
    }

    static std::shared_ptr<QRCryptEngine> mircryption(const QString& key)
    {
        return QRCryptManager::sharedCryptManager().newCryptEngineWithName(QStringLiteral("MIRCryption"), key, key);
    }

    static QString encrypted(const std::shared_ptr<QRCryptEngine>& engine, const QString& plain)
    {
        QString wire;
        EXPECT_EQ(engine->encryptString(plain, wire), QRCryptEngine::StatusSuccess);
        return wire;
    }

    FakeActions actions;
    FakeDCCServices dcc;

private:
    struct Saved {
        bool floodProtection;
        int floodAfter;
        int floodRate;
        bool floodWarning;
        bool antiSpamOnPrivmsg;
        bool antiSpamOnNotice;
        bool silentAntiSpam;
        bool autoOpenQueryWindow;
        bool ignoreCTCPRequests;
        bool ignoreCTCPSound;
        bool ignoreDCCRequests;
        bool autoJoinInvite;
        QStringList antiSpamWords;
    };
    Saved m_saved{};
    QStringList m_ignored;
};
