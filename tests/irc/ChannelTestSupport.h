#pragma once
// A connection without a transport whose "connection thread" is the test's own: channel
// operations run directly, lines and notifications are delivered at once, and the parser's halted
// flag is the one the channel reads. Records every notification and every line shown.

#include "FakeAppServices.h"
#include "FakeEngineServices.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCConnectionWorker.h"
#include "IRCParser.h"
#include "IRCTokens.h"
#include "NotificationCenter.h"
#include "QRMessage.h"
#include "QuorPreferences.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>
#include <memory>

struct ShownLine {
    QString text;
    QString from;
    int type = -1;
    QObject* target = nullptr;
    std::shared_ptr<const QRMessage> message;
};

struct SeenNotification {
    QString name;
    QObject* object = nullptr;
    QVariantMap userInfo;
};

// Deletes what was released on the main thread (channels go there to be deleted).
inline void flushMainThread()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline IRCTokens tokens(const char* line)
{
    return *IRCTokens::tokenize(QString::fromUtf8(line));
}

class ChannelTest : public testing::Test {
protected:
    void SetUp() override
    {
        connection = std::make_unique<IRCConnection>(QVariantMap{{QStringLiteral("ConnectionID"), 9},
                                                                 {QStringLiteral("IRCServerName"), QStringLiteral("srv")},
                                                                 {QStringLiteral("NickName"), QStringLiteral("me")},
                                                                 {QStringLiteral("TextEncoding"), 4u}});
        worker = std::make_unique<IRCConnectionWorker>(connection.get());
        connection->attachWorker(worker.get());
        connection->setNickname(QStringLiteral("me"));
        FakeAppServices::instance().clearSounds();
        QuorPreferences::sharedPreferences()->setShowUserAddress(true);
        NotificationCenter::defaultCenter()->addObserver(&m_observer, QString(), nullptr, [this](const Notification& n) {
            if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>()) {
                shown.append({(*message)->message(), (*message)->from(), (*message)->type(), n.object.data(), *message});
                return;
            }
            seen.append({n.name, n.object.data(), n.userInfo});
        });
    }

    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&m_observer);
        if (connection)
            connection->attachWorker(nullptr);
        connection.reset();
        worker.reset();
        flushMainThread();
    }

    IRCParser& parser() { return *worker->parser(); }
    // One received line, as the connection's parser gets it.
    void line(const QString& text) { parser().processMessage(text); }
    void line(const char* text) { line(QString::fromUtf8(text)); }

    // A channel of this connection that waits for nothing, with members from a NAMES text.
    IRCChannelPtr joinedChannel(const QString& name, const QString& names = QString())
    {
        IRCChannelPtr channel = connection->addChannel(name);
        channel->setWaitForNames(false);
        channel->setWaitForChannelModes(false);
        if (!names.isEmpty())
            channel->eventNAMREPLY(names, u'=');
        clearRecords();
        return channel;
    }

    void clearRecords()
    {
        shown.clear();
        seen.clear();
        events.clear();
        FakeAppServices::instance().clearSounds();
    }

    QStringList lines() const
    {
        QStringList texts;
        for (const ShownLine& line : shown)
            texts.append(line.text);
        return texts;
    }

    int count(const QString& name, QObject* object) const
    {
        int n = 0;
        for (const SeenNotification& s : seen)
            n += s.name == name && s.object == object;
        return n;
    }

    QStringList sounds() const { return FakeAppServices::instance().soundsPlayed(); }

    std::unique_ptr<IRCConnection> connection;
    std::unique_ptr<IRCConnectionWorker> worker;
    FakeScriptEvents events;
    QList<ShownLine> shown;
    QList<SeenNotification> seen;

private:
    QObject m_observer;
};
