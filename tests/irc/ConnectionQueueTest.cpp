// Work queued onto a connection's thread: FIFO from any thread, sleep and wake ahead of the rest.
#include "ConnectionWorkerThread.h"
#include "IRCConnection.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class ConnectionQueueTest : public testing::Test {
protected:
    // The worker has to stop before the members are destroyed: mutex and order are declared after
    // running and go first, while queued work may still use them.
    void TearDown() override
    {
        // The worker detaches itself and is deleted as its thread finishes.
        running.stop();
        EXPECT_EQ(connection.worker(), nullptr);
    }
    void record(const QString& what)
    {
        // Work appends on the worker's thread while recorded() copies on the test's thread, so
        // both take the lock.
        QMutexLocker lock(&mutex);
        order.append(what);
        EXPECT_EQ(QThread::currentThread(), running.thread());
    }
    QStringList recorded()
    {
        QMutexLocker lock(&mutex);
        return order;
    }

    IRCConnection connection{QVariantMap{{QStringLiteral("TextEncoding"), 4u}}};
    ConnectionWorkerThread running{connection};
    QMutex mutex;
    QStringList order;
};

TEST_F(ConnectionQueueTest, UrgentWorkRunsBeforeWorkQueuedEarlier)
{
    QSemaphore busy;
    QSemaphore release;
    // This item holds the worker inside acquire(), so that everything posted next piles up in the
    // queue.
    connection.performOnConnectionThread([&] {
        busy.release();
        release.acquire();
    });
    // Waits until the blocker is really running. Without this, the urgent item could overtake the
    // blocker itself.
    busy.acquire();
    connection.performOnConnectionThread([this] { record(QStringLiteral("reconnect")); });
    connection.performOnConnectionThread([this] { record(QStringLiteral("line")); });
    // The last argument marks the work as urgent: posted third, it runs first of the three.
    connection.performOnConnectionThread([this] { record(QStringLiteral("sleep")); }, true);
    release.release();
    QSemaphore done;
    // Ordinary work queued last, so once it runs, everything posted before it has finished.
    connection.performOnConnectionThread([&] { done.release(); });
    ASSERT_TRUE(done.tryAcquire(1, 5000));
    EXPECT_EQ(recorded(), (QStringList{"sleep", "reconnect", "line"}));
}

TEST_F(ConnectionQueueTest, WorkFromSeveralThreadsKeepsEachThreadsOrder)
{
    constexpr int perThread = 500;
    QList<QThread*> posters;
    for (int t = 0; t < 3; ++t) {
        posters.append(QThread::create([this, t] {
            for (int i = 0; i < perThread; ++i)
                connection.performOnConnectionThread([this, t, i] { record(QStringLiteral("%1:%2").arg(t).arg(i)); });
        }));
        posters.last()->start();
    }
    // All posters must have ended before the marker below is queued; otherwise it could run ahead
    // of some of their 1500 items.
    for (QThread* poster : posters) {
        poster->wait();
        delete poster;
    }
    QSemaphore done;
    connection.performOnConnectionThread([&] { done.release(); });
    ASSERT_TRUE(done.tryAcquire(1, 5000));
    const QStringList all = recorded();
    ASSERT_EQ(all.size(), 3 * perThread);
    // Holds the next number expected from each poster. Threads may interleave, so "1:0", "0:0",
    // "1:1" passes, but "1:1" ahead of "1:0" fails.
    QList<int> next(3, 0);
    for (const QString& entry : all) {
        const int t = entry.section(u':', 0, 0).toInt();
        EXPECT_EQ(entry.section(u':', 1, 1).toInt(), next[t]++);
    }
}

} // namespace
