// Sleep and wake notices against a login manager of our own on a private dbus-daemon: it hands
// out inhibitor pipes and announces sleep and wake the way systemd-logind does; whether the client
// still holds an inhibitor is seen from the manager's end of the pipe.

#include "TestWait.h"
#include "DBusPeer.h"
#include "NotificationCenter.h"
#include "QRSleepNotification.h"
#include "SleepMonitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QStringList>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLoginManager() override
    {
        for (const int descriptor : readEnds)
            ::close(descriptor);
    }

    std::vector<int> readEnds;            // our ends of the handed-out inhibitor pipes
    std::vector<QStringList> inhibitCalls;

    // True once every holder of the pipe's other end closed it.
    bool released(std::size_t index) const
    {
        pollfd entry{readEnds.at(index), POLLIN, 0};
        if (poll(&entry, 1, 0) <= 0)
            return false;
        char byte = 0;
        return ::read(readEnds.at(index), &byte, 1) == 0;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        inhibitCalls.push_back({what, who, why, mode});
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) != 0)
            return {};
        readEnds.push_back(ends[0]);
        QDBusUnixFileDescriptor handed(ends[1]);   // a copy; the reply carries it away
        ::close(ends[1]);
        return handed;
    }

Q_SIGNALS:
    void PrepareForSleep(bool start);
};

namespace {


void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class QRSleepNotificationTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        if (!m_bus.start(&reason))
            GTEST_SKIP() << "No private D-Bus: " << reason.toStdString();
        qputenv(SleepMonitor::BusAddressVariable, m_bus.address().toUtf8());
        QDBusConnection service = QDBusConnection::connectToBus(m_bus.address(), ServiceConnection);
        ASSERT_TRUE(service.isConnected()) << service.lastError().message().toStdString();
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &m_manager,
                                           QDBusConnection::ExportAllSlots
                                               | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));

        NotificationCenter* center = NotificationCenter::defaultCenter();
        for (const QString& name : {QRSleepNotification::WillSleepNotification,
                                    QRSleepNotification::DidWakeNotification}) {
            center->addObserver(&m_observer, name, nullptr, [this](const Notification& n) {
                m_notices.append(n.name);
                if (n.name == QRSleepNotification::WillSleepNotification && m_onWillSleep)
                    m_onWillSleep();
            });
        }
        ASSERT_TRUE(QRSleepNotification::registerForSystemPower());
        ASSERT_TRUE(waitUntil([this] { return m_manager.readEnds.size() == 1; }));
    }

    void TearDown() override
    {
        QRSleepNotification::unregisterForSystemPower();
        NotificationCenter::defaultCenter()->removeObserver(&m_observer);
        // Off the bus first: the connection is destroyed later on Qt's D-Bus thread, which would
        // still reach into the manager (an exported object, whose destroyed() it watches) while
        // this fixture destroys it.
        QDBusConnection(ServiceConnection).unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        QObject::disconnect(&m_manager, &QObject::destroyed, nullptr, nullptr);
        QDBusConnection::disconnectFromBus(ServiceConnection);
        qunsetenv(SleepMonitor::BusAddressVariable);
    }

    void announce(bool start) { Q_EMIT m_manager.PrepareForSleep(start); }

    static void post(const QString& name)
    {
        NotificationCenter::defaultCenter()->post(name, nullptr);
    }

    static inline const QString ServiceConnection = QStringLiteral("fake-login1");
    DBusPeer m_bus;
    FakeLoginManager m_manager;
    QObject m_observer;
    QStringList m_notices;
    std::function<void()> m_onWillSleep;
};

TEST_F(QRSleepNotificationTest, SleepIsLetGoAfterTheNoticeAndTheInhibitorComesBackOnWake)
{
    EXPECT_EQ(m_manager.inhibitCalls.front().at(0), QStringLiteral("sleep"));
    EXPECT_EQ(m_manager.inhibitCalls.front().at(1), QStringLiteral("Quor"));
    EXPECT_EQ(m_manager.inhibitCalls.front().at(3), QStringLiteral("delay"));
    settle(100);
    EXPECT_FALSE(m_manager.released(0)) << "the inhibitor is held while awake";

    announce(true);
    ASSERT_TRUE(waitUntil([this] { return m_manager.released(0); }));
    EXPECT_EQ(m_notices, QStringList{QRSleepNotification::WillSleepNotification});

    announce(false);
    ASSERT_TRUE(waitUntil([this] { return m_notices.size() == 2; }));
    EXPECT_EQ(m_notices, (QStringList{QRSleepNotification::WillSleepNotification,
                                      QRSleepNotification::DidWakeNotification}));
    ASSERT_TRUE(waitUntil([this] { return m_manager.readEnds.size() == 2; }));
    settle(100);
    EXPECT_FALSE(m_manager.released(1)) << "a new inhibitor is held for the next sleep";

    QRSleepNotification::unregisterForSystemPower();
    EXPECT_TRUE(waitUntil([this] { return m_manager.released(1); }));
}

TEST_F(QRSleepNotificationTest, EachMonitorGivesItsInhibitorBackAsItLeavesAndOnlyTheLastOneListens)
{
    // Every turn destroys a monitor while Qt's D-Bus thread destroys its connection: under
    // ThreadSanitizer (make tsan) this shows whether that thread still reaches into the monitor.
    constexpr std::size_t turns = 8;
    for (std::size_t turn = 1; turn <= turns; ++turn) {
        QRSleepNotification::unregisterForSystemPower();
        ASSERT_TRUE(waitUntil([&] { return m_manager.released(turn - 1); })) << "turn " << turn;
        ASSERT_TRUE(QRSleepNotification::registerForSystemPower());
        ASSERT_TRUE(waitUntil([&] { return m_manager.readEnds.size() == turn + 1; })) << "turn " << turn;
    }
    announce(true);
    ASSERT_TRUE(waitUntil([this] { return m_manager.released(turns); }));
    settle(100);
    EXPECT_EQ(m_notices, QStringList{QRSleepNotification::WillSleepNotification});
}

TEST_F(QRSleepNotificationTest, AHoldTakenDuringTheNoticeDelaysSleepUntilItsContinue)
{
    m_onWillSleep = [] { post(QRSleepNotification::HoldSleepNotification); };
    announce(true);
    ASSERT_TRUE(waitUntil([this] { return !m_notices.isEmpty(); }));
    settle(200);
    EXPECT_FALSE(m_manager.released(0));
    EXPECT_TRUE(QRSleepNotification::isSleepPending());

    // The part that held the sleep lets go from its own thread.
    std::thread([] { post(QRSleepNotification::ContinueSleepNotification); }).join();
    EXPECT_TRUE(waitUntil([this] { return m_manager.released(0); }));
    EXPECT_FALSE(QRSleepNotification::isSleepPending());
}

TEST_F(QRSleepNotificationTest, AHoldNeverReleasedLetsTheSleepGoAfterTheTimeLimit)
{
    QRSleepNotification::setHoldTimeLimit(1000);
    m_onWillSleep = [] { post(QRSleepNotification::HoldSleepNotification); };
    announce(true);
    ASSERT_TRUE(waitUntil([this] { return !m_notices.isEmpty(); }));
    EXPECT_FALSE(m_manager.released(0));
    EXPECT_TRUE(QRSleepNotification::isSleepPending());

    // The part that took the hold never lets go: the sleep still goes ahead.
    EXPECT_TRUE(waitUntil([this] { return m_manager.released(0); }, 5000));
    EXPECT_FALSE(QRSleepNotification::isSleepPending());
    // Its late continue changes nothing, and the wake takes the inhibitor again.
    post(QRSleepNotification::ContinueSleepNotification);
    announce(false);
    ASSERT_TRUE(waitUntil([this] { return m_manager.readEnds.size() == 2; }));
    settle(100);
    EXPECT_FALSE(m_manager.released(1));
    QRSleepNotification::setHoldTimeLimit(QRSleepNotification::DefaultHoldTimeLimitMs);
}

TEST_F(QRSleepNotificationTest, AStrayContinueNeitherWrapsTheCountNorCancelsALaterHold)
{
    // A continue without a hold, then a real hold: the hold must still delay the sleep.
    m_onWillSleep = [] {
        post(QRSleepNotification::ContinueSleepNotification);
        post(QRSleepNotification::HoldSleepNotification);
    };
    announce(true);
    ASSERT_TRUE(waitUntil([this] { return !m_notices.isEmpty(); }));
    settle(200);
    EXPECT_EQ(QRSleepNotification::holdCount(), 1u);
    EXPECT_FALSE(m_manager.released(0));

    post(QRSleepNotification::ContinueSleepNotification);
    EXPECT_TRUE(waitUntil([this] { return m_manager.released(0); }));
    post(QRSleepNotification::ContinueSleepNotification);
    EXPECT_EQ(QRSleepNotification::holdCount(), 0u);
}

} // namespace

#include "QRSleepNotificationTest.moc"
