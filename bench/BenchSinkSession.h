#pragma once
// A session of the engine in "#c" of a loopback server on a thread of its own, for the benchmarks
// of what the main thread sends: Sink is the server (a QObject made on that thread, so its sockets
// belong there, with port()), which welcomes the client into "#c" and reads what it sends. Lines
// leave unpaced (the send queue's interval is 0).

#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <memory>

// What a loopback server sends a client that has sent its USER: the welcome, and "#c" joined.
inline constexpr char SinkWelcome[] = ":srv 001 me :Welcome\r\n:me!u@h JOIN :#c\r\n:srv 353 me = #c :@me\r\n"
                                      ":srv 366 me #c :End of NAMES list\r\n";

// Runs the main thread's events until done holds or milliseconds pass; done() at the end.
inline bool pumpUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

template <class Sink>
class BenchSinkSession {
public:
    BenchSinkSession()
    {
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.0f);
        m_sinkThread.start();
        m_anchor.moveToThread(&m_sinkThread);
        QMetaObject::invokeMethod(&m_anchor, [this] { m_sink = std::make_unique<Sink>(); }, Qt::BlockingQueuedConnection);
        const quint16 port = m_sink->port();
        m_controller = std::make_unique<QuorConnectionController>();
        m_controller->connectWithProfile({{QStringLiteral("ConnectionID"), 1},
                                          {QStringLiteral("IRCServerName"), QStringLiteral("127.0.0.1")},
                                          {QStringLiteral("Port"), QString::number(port)},
                                          {QStringLiteral("NickName"), QStringLiteral("me")},
                                          {QStringLiteral("TextEncoding"), 4u}});
        m_joined = pumpUntil([&] {
            const QList<IRCConnection*> all = m_controller->ircConnections();
            m_connection = all.isEmpty() ? nullptr : all.first();
            m_channel = m_connection ? m_connection->channelWithName(QStringLiteral("#c")) : nullptr;
            return m_channel && m_channel->isJoined();
        }, 10000);
    }
    ~BenchSinkSession()
    {
        m_channel.reset();
        m_controller->closeAllConnectionsAndWait(QStringLiteral("bye"), 10000);
        QMetaObject::invokeMethod(&m_anchor, [this] { m_sink.reset(); }, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(&m_anchor, [this] { m_anchor.moveToThread(QCoreApplication::instance()->thread()); },
                                  Qt::BlockingQueuedConnection);
        m_sinkThread.quit();
        m_sinkThread.wait();
    }
    BenchSinkSession(const BenchSinkSession&) = delete;
    BenchSinkSession& operator=(const BenchSinkSession&) = delete;

    // False when the session did not join "#c" within ten seconds.
    bool joined() const { return m_joined; }
    const Sink& sink() const { return *m_sink; }
    IRCConnection* connection() const { return m_connection; }
    IRCChannel* channel() const { return m_channel.get(); }

private:
    QThread m_sinkThread;
    std::unique_ptr<Sink> m_sink;
    QObject m_anchor;
    std::unique_ptr<QuorConnectionController> m_controller;
    IRCConnection* m_connection = nullptr;
    IRCChannelPtr m_channel;
    bool m_joined = false;
};
