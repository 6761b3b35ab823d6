// The desktop notifications of the real program under Xvfb, on a session bus of its own, against
// ngircd and irssi: with dunst serving org.freedesktop.Notifications on that bus (and the
// program's display), the notification plug-in the program ships loads at start and turns irssi's
// private notice and a typed GROWL.NOTIFY into notifications, as dbus-monitor sees them reach
// dunst; without a notification service it does not load, says why in the log, and GROWL.NOTIFY
// is an unknown plug-in.
#include "DBusPeer.h"
#include "NotificationPeer.h"
#include "QuorPeersFixture.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuorNotificationsPeersTest : public QuorPeersFixture {
protected:
    void SetUp() override
    {
        QuorPeersFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!NotificationPeer::installed())
            GTEST_SKIP() << "dunst is not installed";
        QString why;
        ASSERT_TRUE(bus.start(&why)) << why.toStdString();
        quor.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // The system log's lines go to the program's output too.
        quor.setEnvironmentVariable(QStringLiteral("QUOR_SYSLOG_STDERR"), QStringLiteral("1"));
    }

    // Whether a message view shows a line holding text.
    bool anyViewShows(const QString& text) const
    {
        return waitUntil([&] {
            for (const ShownView& view : quor.views(text))
                if (view.find(text))
                    return true;
            return false;
        }, 15000);
    }

    DBusPeer bus;
};

} // namespace

TEST_F(QuorNotificationsPeersTest, WithANotificationServiceIrssisNoticeAndGrowlNotifyReachIt)
{
    NotificationPeer notifications;
    QString why;
    ASSERT_TRUE(notifications.start(quor.displayName(), bus.address(), &why)) << why.toStdString();
    startWithDrawer();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(quor.output().contains(QStringLiteral("Yawper: desktop notifications are off")))
        << quor.output().toStdString();

    // Private notices are notified out of the box.
    irssi->type(QStringLiteral("/notice quor are you there?"));
    ASSERT_TRUE(notifications.waitForNotes(1)) << notifications.log().toStdString() << quor.output().toStdString();
    QList<NotificationPeer::Note> seen = notifications.notes();
    EXPECT_EQ(seen.at(0).summary, QStringLiteral("Private Notice"));
    EXPECT_EQ(seen.at(0).body, QStringLiteral("irssi: are you there?"));
    EXPECT_EQ(seen.at(0).desktopEntry, QStringLiteral("quor")) << "the server finds the program's entry by it";

    ASSERT_TRUE(quor.type(QStringLiteral("/growl.notify -S Typed \"from the input line\"")));
    ASSERT_TRUE(notifications.waitForNotes(2)) << notifications.log().toStdString() << quor.output().toStdString();
    seen = notifications.notes();
    EXPECT_EQ(seen.at(1).summary, QStringLiteral("Typed"));
    EXPECT_EQ(seen.at(1).body, QStringLiteral("from the input line"));
    EXPECT_EQ(seen.at(1).expire, 0) << "-S keeps it on screen";

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorNotificationsPeersTest, WithoutANotificationServiceThePlugInSaysWhyAndDoesNotLoad)
{
    startWithDrawer();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] {
        return quor.output().contains(QStringLiteral("Yawper: desktop notifications are off: no notification service "
                                                     "(org.freedesktop.Notifications) runs on the session bus"));
    }, 15000)) << quor.output().toStdString();
    ASSERT_TRUE(quor.type(QStringLiteral("/growl.notify Nobody here")));
    EXPECT_TRUE(anyViewShows(QStringLiteral("Unknown Plugin"))) << quor.output().toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
