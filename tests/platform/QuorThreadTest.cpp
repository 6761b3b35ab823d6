// The main-thread record: the first thread recorded stays the main thread.
#include "QuorThread.h"
#include "SysLog.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

TEST(QuorThread, SecondSetMainThreadFromAnotherThreadIsLoggedAndIgnored)
{
    QStringList log;
    // The sink refers to the local log, so it has to be cleared before this test returns.
    SysLog::setSinkForTesting([&](const QString& m) { log << m; });

    QuorThread::setMainThread(); // on the main thread: nothing to report
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(QuorThread::mainThread(), qApp->thread());

    // Both start with values the checks at the end refuse, so a worker that never stored its
    // answers fails the test.
    bool workerSawMain = true;
    QThread* workerSawRecorded = nullptr;
    std::thread worker([&] {
        QuorThread::setMainThread();
        workerSawMain = QuorThread::inMainThread();
        workerSawRecorded = QuorThread::mainThread();
    });
    // The join comes before the sink is cleared and the results are read, since the worker writes
    // the locals by reference and its message must still reach the log.
    worker.join();
    SysLog::setSinkForTesting({});

    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.first(), "+[NSThread setMainThread called multiple times in different threads");
    EXPECT_FALSE(workerSawMain);
    EXPECT_EQ(workerSawRecorded, qApp->thread());
    EXPECT_TRUE(QuorThread::inMainThread());
    EXPECT_EQ(QuorThread::mainThread(), qApp->thread());
}
