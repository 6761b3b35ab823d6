// Name lookups against the system's own resolver, on names that never leave the machine.

#include "TestWait.h"
#include "QRDNSLookup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {


// What getent (the C library's own command) answers for a host or an address: the first word of
// its line, the official name, is what the lookup must report as the host name.
QString getentName(const QString& key)
{
    // An empty result covers a missing getent, a timeout and an unknown key alike, and tells the
    // caller to make do with a weaker check.
    const QString getent = QStandardPaths::findExecutable(QStringLiteral("getent"));
    if (getent.isEmpty())
        return {};
    QProcess process;
    process.start(getent, {QStringLiteral("hosts"), key});
    if (!process.waitForFinished(10000))
        return {};
    const QList<QByteArray> words = process.readAllStandardOutput().simplified().split(' ');
    return words.size() >= 2 ? QString::fromLatin1(words[1]) : QString();
}

// Counts completions and notes whether the latest ran on the thread that built the recorder. The
// callback holds a bare pointer to the recorder, so the tests declare it before the lookup and it
// is destroyed after it.
struct Recorder {
    std::atomic<int> calls{0};
    std::atomic<bool> onCallerThread{false};
    QThread* caller = QThread::currentThread();

    QRDNSLookup::Completion completion()
    {
        return [this](QRDNSLookup*) {
            // Stored before the count goes up, so a test that has seen calls reach 1 reads a flag
            // that is already set.
            onCallerThread = QThread::currentThread() == caller;
            ++calls;
        };
    }
};

TEST(QRDNSLookupTest, ForwardLookupOfLocalhost)
{
    Recorder recorder;
    QObject context;
    QRDNSLookup lookup(QStringLiteral("localhost"), 1, recorder.completion(), &context);
    lookup.resolve();
    ASSERT_TRUE(waitUntil([&] { return recorder.calls == 1; }));
    EXPECT_FALSE(recorder.onCallerThread) << "the completion runs on the lookup thread";
    ASSERT_TRUE(lookup.hasResult());
    const QVariantMap result = lookup.lookupDictionary();
    EXPECT_EQ(result.value(QStringLiteral("Address")).toString(), QStringLiteral("127.0.0.1"));
    // The address given under "Address" must not be repeated among the "Addresses".
    EXPECT_FALSE(result.value(QStringLiteral("Addresses")).toStringList().contains(
        QStringLiteral("127.0.0.1")));
    EXPECT_EQ(result.value(QStringLiteral("HostName")).toString(), QStringLiteral("localhost"));
    EXPECT_TRUE(result.value(QStringLiteral("Aliases")).toStringList().isEmpty());
    EXPECT_EQ(lookup.error(), 0);
    EXPECT_EQ(lookup.context(), &context);
    EXPECT_EQ(lookup.queryType(), 1);
    EXPECT_EQ(lookup.hostName(), QStringLiteral("localhost"));
}

TEST(QRDNSLookupTest, DottedAddressIsLookedUpInReverse)
{
    Recorder recorder;
    QRDNSLookup lookup(QStringLiteral("127.0.0.1"), 0, recorder.completion());
    lookup.resolve();
    ASSERT_TRUE(waitUntil([&] { return recorder.calls == 1; }));
    ASSERT_TRUE(lookup.hasResult());
    const QVariantMap result = lookup.lookupDictionary();
    EXPECT_EQ(result.value(QStringLiteral("Address")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(result.value(QStringLiteral("Addresses")).toStringList().isEmpty());
    const QString expected = getentName(QStringLiteral("127.0.0.1"));
    if (!expected.isEmpty())
        EXPECT_EQ(result.value(QStringLiteral("HostName")).toString(), expected);
    else
        EXPECT_FALSE(result.value(QStringLiteral("HostName")).toString().isEmpty());
}

TEST(QRDNSLookupTest, NameThatDoesNotExist)
{
    Recorder recorder;
    // The top-level domain "invalid" is reserved and never registered. A resolver may run through
    // its own timeouts before giving up, which is why the wait below allows 30 seconds.
    QRDNSLookup lookup(QStringLiteral("nonexistent.invalid"), 0, recorder.completion());
    lookup.resolve();
    ASSERT_TRUE(waitUntil([&] { return recorder.calls == 1; }, 30000));
    EXPECT_FALSE(lookup.hasResult());
    EXPECT_TRUE(lookup.lookupDictionary().isEmpty());
    if (lookup.error() == QRDNSLookup::TryAgain)
        GTEST_SKIP() << "the resolver has no name server to say the name does not exist";
    EXPECT_EQ(lookup.error(), QRDNSLookup::HostNotFound);
}

TEST(QRDNSLookupTest, ReceiverOnTheCallersThreadGetsTheSignalQueued)
{
    // With no completion given, the signal is the only way the result is reported here.
    QRDNSLookup lookup(QStringLiteral("localhost"), 0, nullptr);
    QObject receiver;
    int delivered = 0;
    bool onCallerThread = false;
    // Passing the receiver makes this an automatic connection: a signal emitted on another thread
    // is queued and the lambda runs on the receiver's thread, once that thread processes events.
    QObject::connect(&lookup, &QRDNSLookup::didResolve, &receiver, [&](QRDNSLookup* done) {
        EXPECT_EQ(done, &lookup);
        onCallerThread = QThread::currentThread() == receiver.thread();
        ++delivered;
    });
    lookup.resolve();
    lookup.resolve();   // a lookup runs once
    ASSERT_TRUE(waitUntil([&] { return delivered > 0; }));
    // Another round of events gives a second queued signal the chance to arrive before the count
    // is checked.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(onCallerThread);
    EXPECT_TRUE(lookup.hasResult());
}

TEST(QRDNSLookupTest, DestroyingAPendingLookupCallsNobody)
{
    std::atomic<int> calls{0};
    // Repeating the race lets the destruction meet the lookup at different stages; calls may end
    // anywhere from 0 to 20.
    for (int i = 0; i < 20; ++i) {
        auto lookup = std::make_unique<QRDNSLookup>(QStringLiteral("localhost"), 0,
                                                    [&calls](QRDNSLookup*) { ++calls; });
        lookup->resolve();
        lookup.reset();
    }
    // Whatever finished before its lookup went was reported; nothing is reported afterwards and
    // nothing touches freed memory (the sanitizers watch this).
    const int before = calls;
    // A completion that outlived its lookup would have this long to show up as a changed count.
    QThread::msleep(300);
    EXPECT_EQ(calls, before);
}

} // namespace
